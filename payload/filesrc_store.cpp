// TFileSource's store side: the file into FileData, raw or compressed.
//
// A file of its own, so that a program that only reads forms links none of
// it (nor the compressor behind it): the installer defines StoreSide itself
// (filesrc_read_only.cpp), and then the linker never takes this file from
// the library.
#include "compression/compress_stream.h"
#include "payload/filesrc.h"
#include "payload/messages.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/filer.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/streams.h"

namespace sfx {

FilerProc<TStream> TFileSource::StoreSide() { return Bind<&TFileSource::StoreFileData>(this); }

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
  WriteStoredSize(stream, int32_t(size));
  if (size > 0) stream.CopyFrom(file, size);
}

void TFileSource::WriteStoredSize(TStream& stream, int32_t size) {
  uint8_t field[kStoredHeadSize];
  WriteLE32(field, uint32_t(size));
  stream.WriteBuffer(field, kStoredHeadSize);
}

}  // namespace sfx
