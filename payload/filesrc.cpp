// TFileSource: storing a file into FileData and extracting it again.
#include "payload/filesrc.h"

#include "compression/compress_stream.h"
#include "payload/checksums.h"
#include "payload/messages.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/filer.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/streams.h"

namespace sfx {
namespace {
const PropInfo kFileSourceProps[] = {
    OrdProp("Compress", &BooleanType, OrdGet<&TFileSource::Compress>, OrdSet<&TFileSource::SetCompress>),
    StrProp("DisplayLabel", StrGet<&TFileSource::DisplayLabel>, StrSet<&TFileSource::SetDisplayLabel>),
    StrProp("FileName", StrGet<&TFileSource::FileName>, StrSet<&TFileSource::SetFileName>),
    StrProp("ExtractedFileName", StrGet<&TFileSource::ExtractedFileName>,
            StrSet<&TFileSource::SetExtractedFileName>),
};

}  // namespace

const ClassInfo TFileSource::classInfo{.name = "TFileSource", .parent = &TComponent::classInfo,
                                       .props = kFileSourceProps, .factory = &CreateComponent<TFileSource>};

std::string TFileSource::FileName() const { return FileExists(fileName_) ? fileName_ : std::string(); }

void TFileSource::SetFileName(const std::string& path) {
  fileName_ = path;
  extractedFileName_ = ExtractFileName(path);
}

void TFileSource::DeclareExtraProperties(TFiler& filer) {
  TComponent::DeclareExtraProperties(filer);
  filer.DeclareByteBlockProperty("FileData", Bind<&TFileSource::ExtractFileData>(this),
                                 Bind<&TFileSource::StoreFileData>(this), true);
}

bool TFileSource::IsPlainFileName(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

void TFileSource::CheckExtractedName(const std::string& name) {
  if (!name.empty() && !IsPlainFileName(name)) throw EReadError(Format(msg::kUnsafeExtractedName, name));
}

std::string TFileSource::PrepareTargetFile() {
  CheckExtractedName(extractedFileName_);
  const std::string target = TempFolder() + "\\" + extractedFileName_;
  if (FileExists(target) && !DeleteFile(target)) {
    const std::string text = std::string(msg::kExtractFailedLine1) + "\r\n" +
                             Format(msg::kExtractFailedLine2, target) + "\r\n" + msg::kRemoveTempFilesLine +
                             "\r\n\r\n";
    if (os::MessageBox(nullptr, text, msg::kWizardTitle, os::MB_ICONERROR | os::MB_SYSTEMMODAL |
                                                             os::MB_SETFOREGROUND) == os::IDOK) {
      if (Application) Application->Terminate();
      Halt(0);
    }
  }
  FileCreateTruncate(target);  // a failure shows in the open that follows
  return target;
}

void TFileSource::ExtractFileData(TStream& stream) {
  if (HasState(csDesigning)) return;
  const std::string target = PrepareTargetFile();
  if (TPayloadCheck* check = TPayloadCheck::Active()) {
    check->Extract(target, extractedFileName_, [&](TStream& file) { WriteFileData(stream, file); });
    return;
  }
  TFileStream file(target, fmOpenWrite);
  WriteFileData(stream, file);
}

void TFileSource::WriteFileData(TStream& stream, TStream& file) {
  if (compress_) {
    TCompressStream().DecompressData(stream, file);
    return;
  }
  uint8_t sizeField[4];
  stream.ReadBuffer(sizeField, 4);
  const int32_t size = int32_t(ReadLE32(sizeField));
  if (size < 0) throw EReadError(msg::kStreamRead);
  // CopyFrom would take a count of 0 as "the whole source".
  if (size > 0) file.CopyFrom(stream, size);
}

void TFileSource::StoreFileData(TStream& stream) {
  if (!HasState(csDesigning)) return;
  if (!FileExists(fileName_)) {
    const std::string text = Format(msg::kCannotStoreFile, Name(), fileName_);
    if (Application)
      Application->ShowMessage(text);
    else
      os::ShowMessage(text, "");
    return;
  }
  TFileStream file(fileName_, fmOpenRead);
  const int64_t size = file.Size();
  if (size > INT32_MAX) throw EStreamError(Format(msg::kFileTooLarge, fileName_));
  if (compress_) {
    TCompressStream().CompressData(file, stream, int32_t(size));
    return;
  }
  uint8_t sizeField[4];
  WriteLE32(sizeField, uint32_t(size));
  stream.WriteBuffer(sizeField, 4);
  if (size > 0) stream.CopyFrom(file, size);
}

}  // namespace sfx
