// TFileSource (module FileSrc): one carried file inside a form's component stream.
//
// Store side (design mode): writing the form stores the file named by
// FileName as the FileData byte block, raw or compressed.
// Extract side: reading the form hands FileData to ExtractFileData, which
// writes the file into the temporary folder as ExtractedFileName.
//
// FileData, raw (Compress false): N as signed 32-bit little-endian, then the
// N bytes of the file. Compressed (Compress true): the PMCS10 compressed
// stream of the whole file.
#pragma once

#include <string>

#include "platform/classes.h"

namespace sfx {

class TFileSource : public TComponent {
  SFX_CLASS(TFileSource)
 public:
  explicit TFileSource(TComponent* owner) : TComponent(owner) {}

  bool Compress() const { return compress_; }
  void SetCompress(bool compress) { compress_ = compress; }
  std::string DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  // The stored path while a file exists there, else "".
  std::string FileName() const;
  // Stores the path and sets ExtractedFileName to its name part.
  void SetFileName(const std::string& path);
  const std::string& StoredFileName() const { return fileName_; }
  std::string ExtractedFileName() const { return extractedFileName_; }
  void SetExtractedFileName(const std::string& name) { extractedFileName_ = name; }

  void DeclareExtraProperties(TFiler& filer) override;

  // The read callback of FileData: writes the file into the temporary folder.
  virtual void ExtractFileData(TStream& stream);
  // The write callback of FileData: stores the file in design mode.
  virtual void StoreFileData(TStream& stream);

  // True when name may be written into the temporary folder: it holds no
  // "\", "/" or ":" and is not "." or "..". Carried names are outside input.
  static bool IsPlainFileName(const std::string& name);
  // Fails with EReadError naming the name when it is not a plain file name;
  // the empty name passes (its target cannot be opened, which says so).
  static void CheckExtractedName(const std::string& name);

  // The target path in the temporary folder, created empty. An old file that
  // cannot be deleted brings up the wizard's box; after OK the program ends.
  std::string PrepareTargetFile();

 private:
  // Writes the file's bytes from the FileData value into file.
  void WriteFileData(TStream& stream, TStream& file);

  bool compress_ = false;
  std::string displayLabel_;
  std::string fileName_;
  std::string extractedFileName_;
};

}  // namespace sfx
