// TFileSource: extracting a file from FileData (storing it is filesrc_store.cpp).
#include "payload/filesrc.h"

#include "compression/compress_stream.h"
#include "payload/checksums.h"
#include "payload/created.h"
#include "payload/expand_ahead.h"
#include "payload/folders.h"
#include "payload/messages.h"
#include "payload/names.h"
#include "payload/texts.h"
#include "payload/zstd_payload.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/filer.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/streams.h"
#include "platform/write_behind.h"

namespace sfx {
namespace {
// Extracts one carried file while its component is read from a form. The properties supply the
// target name and whether the data is compressed, and both must be set before FileData arrives,
// because ExtractFileData uses them at once. It readies an empty target in the temporary folder,
// then writes through the active payload check if there is one, or else straight to the file. Both
// ways end in WriteFileData.
const PropInfo kFileSourceProps[] = {
    OrdProp("Compress", &BooleanType, OrdGet<&TFileSource::Compress>, OrdSet<&TFileSource::SetCompress>),
    StrProp("DisplayLabel", StrGet<&TFileSource::DisplayLabel>, StrSet<&TFileSource::SetDisplayLabel>),
    StrProp("FileName", StrGet<&TFileSource::FileName>, StrSet<&TFileSource::SetFileName>),
    StrProp("ExtractedFileName", StrGet<&TFileSource::ExtractedFileName>,
            StrSet<&TFileSource::SetExtractedFileName>),
};

std::string targetFolder;
TFileSource::TargetInUseHandler targetInUse = nullptr;

}  // namespace

void TFileSource::SetTargetFolder(const std::string& folder) { targetFolder = folder; }

std::string TFileSource::TargetFolder() { return targetFolder.empty() ? TempFolder() : targetFolder; }

void TFileSource::SetTargetInUseHandler(TargetInUseHandler handler) { targetInUse = handler; }

const ClassInfo TFileSource::classInfo{.name = "TFileSource", .parent = &TComponent::classInfo,
                                       .props = kFileSourceProps, .factory = &CreateComponent<TFileSource>};

std::string TFileSource::FileName() const { return FileExists(fileName_) ? fileName_ : std::string(); }

void TFileSource::SetFileName(const std::string& path) {
  fileName_ = path;
  // This replaces an ExtractedFileName set earlier, so a different one has to be assigned after
  // the path.
  extractedFileName_ = ExtractFileName(path);
}

void TFileSource::DeclareExtraProperties(TFiler& filer) {
  TComponent::DeclareExtraProperties(filer);
  filer.DeclareByteBlockProperty("FileData", Bind<&TFileSource::ExtractFileData>(this), StoreSide(), true);
}

void TFileSource::CheckExtractedName(const std::string& name, uint32_t codePage) {
  if (!name.empty() && CarriedPathFault(name, codePage)) throw EReadError(Format(msg::kUnsafeExtractedName, name));
}

void TFileSource::CheckTargetLength(const std::string& folder, const std::string& name, uint32_t codePage) {
  if (!PathFitsUnder(PathLength(folder, codePage), name, codePage))
    throw EReadError(Format(msg::kPathTooLong, folder + "\\" + name));
}

std::string TFileSource::PrepareTargetFile() {
  const uint32_t codePage = os::AnsiCodePage();
  CheckExtractedName(extractedFileName_, codePage);
  const std::string folder = TargetFolder();
  if (LimitsPathLength()) CheckTargetLength(folder, extractedFileName_, codePage);
  MakeFoldersOf(folder, extractedFileName_, codePage);
  const std::string target = folder + "\\" + extractedFileName_;
  if (FileExists(target) && !DeleteFile(target)) {
    const std::string text = Text(TextId::kExtractFailedLine1) + "\r\n" +
                             Format(Text(TextId::kExtractFailedLine2).c_str(), target) + "\r\n" +
                             Text(TextId::kRemoveTempFiles) + "\r\n\r\n";
    if (targetInUse) targetInUse(text);
    if (os::MessageBox(nullptr, text, Text(TextId::kBoxTitle), os::MB_ICONERROR | os::MB_SYSTEMMODAL |
                                                             os::MB_SETFOREGROUND) == os::IDOK) {
      if (Application) Application->Terminate();
      Halt(0);
    }
  }
  // A failure shows in the open that follows.
  if (FileCreateTruncate(target)) CreatedPaths().NoteFile(target);
  return target;
}

void TFileSource::ExtractFileData(TStream& stream) {
  if (HasState(csDesigning)) return;
  const std::string target = PrepareTargetFile();
  // With the installer's checksum record, the bytes are summed on their way
  // to the file and compared with its entry once the file is closed.
  TPayloadCheck* const check = TPayloadCheck::Active();
  FileChecksum sum;
  bool damaged = false;
  {
    TFileStream file(target, fmOpenWrite);
    TWriteBehindStream behind(file);
    TChecksumStream summed(behind);
    try {
      WriteFileData(stream, check ? static_cast<TStream&>(summed) : behind);
      behind.Finish();
    } catch (const Exception&) {
      behind.Finish();  // a write that failed before the data did is the failure
      // A failure of the data, where the record is there to tell, is damage;
      // one of the target passes as it is.
      if (!check || summed.TargetFailed()) throw;
      damaged = true;
    } catch (...) {
      behind.Finish();
      throw;
    }
    sum = summed.Sum();
  }
  if (check) check->Compare(target, CarriedName(), sum, damaged);
}

void TFileSource::WriteFileData(TStream& stream, TStream& file) {
  if (compress_) {
    if (TZstdPayload* zstd = TZstdPayload::Active())
      zstd->Expand(stream, file);  // the next piece of the payload's zstd stream
    else
      ExpandAhead(stream, file);  // DecompressData, with the blocks of a large one expanded ahead
    return;
  }
  const int32_t size = ReadStoredSize(stream);
  // CopyFrom would take a count of 0 as "the whole source".
  if (size > 0) file.CopyFrom(stream, size);
}

int32_t TFileSource::ReadStoredSize(TStream& stream) {
  uint8_t field[kStoredHeadSize];
  stream.ReadBuffer(field, kStoredHeadSize);
  const auto size = int32_t(ReadLE32(field));
  // FF FF FF FF reads as -1 and is refused here.
  if (size < 0) throw EReadError(msg::kStreamRead);
  return size;
}

}  // namespace sfx
