// TFrmFiles (module Files): the payload form. Building it from its resource
// "TFRMFILES" extracts every carried file.
#pragma once

#include "payload/filesrc.h"
#include "payload/folders.h"
#include "platform/forms.h"

namespace sfx {

class TFrmFiles : public TForm {
  SFX_CLASS(TFrmFiles)
 public:
  // A payload read afresh knows of no folder made before it.
  explicit TFrmFiles(TComponent* owner) : TForm(owner) { ForgetKnownFolders(); }

  static constexpr int kFieldCount = 15;
  TFileSource* FileSource1 = nullptr;
  TFileSource* FileSource2 = nullptr;
  TFileSource* FileSource3 = nullptr;
  TFileSource* FileSource4 = nullptr;
  TFileSource* FileSource5 = nullptr;
  TFileSource* FileSource6 = nullptr;
  TFileSource* FileSource7 = nullptr;
  TFileSource* FileSource8 = nullptr;
  TFileSource* FileSource9 = nullptr;
  TFileSource* FileSource10 = nullptr;
  TFileSource* FileSource11 = nullptr;
  TFileSource* FileSource12 = nullptr;
  TFileSource* FileSource13 = nullptr;
  TFileSource* FileSource14 = nullptr;
  TFileSource* FileSource15 = nullptr;
};

}  // namespace sfx
