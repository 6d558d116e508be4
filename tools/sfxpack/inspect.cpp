// A payload form whose file sources measure their files instead of writing them.
#include "tools/sfxpack/inspect.h"

#include <memory>

#include "compression/compress_stream.h"
#include "payload/checksums.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "platform/exceptions.h"
#include "platform/filer.h"
#include "platform/messages.h"
#include "platform/streams.h"

namespace sfx {
namespace {

// Takes what is written and keeps only the count and the CRC-32.
class TCountingStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  // Each call goes on from the CRC of the bytes before it, so the pieces add up to the CRC of the
  // whole file however the writer splits them.
  int32_t Write(const void* buffer, int32_t count) override {
    size_ += count;
    crc_ = Crc32(buffer, size_t(count), crc_);
    return count;
  }
  // Ignores the offset and the origin: the position is always the end of what was counted.
  int64_t Seek(int64_t, SeekOrigin) override { return size_; }
  int64_t size_ = 0;
  uint32_t crc_ = 0;
};

extern const ClassInfo kInspectSourceClass;
extern const ClassInfo kInspectFormClass;

class TInspectSource : public TFileSource {
 public:
  explicit TInspectSource(TComponent* owner) : TFileSource(owner) {}
  const ClassInfo& Class() const override { return kInspectSourceClass; }

  void ExtractFileData(TStream& stream) override {
    CheckExtractedName(ExtractedFileName());
    CarriedFile file;
    file.name = Name();
    file.fileName = StoredFileName();
    file.extractedName = ExtractedFileName();
    file.compressed = Compress();
    file.storedSize = stream.Size();
    TCountingStream expanded;
    if (Compress()) {
      TCompressStream().DecompressData(stream, expanded);
    } else {
      uint8_t field[4];
      stream.ReadBuffer(field, 4);
      const int32_t size = int32_t(ReadLE32(field));
      if (size < 0 || size > stream.Size() - 4) throw EReadError(msg::kStreamRead);
      if (size > 0) expanded.CopyFrom(stream, size);
    }
    file.size = expanded.size_;
    file.crc = expanded.crc_;
    files->push_back(file);
  }

  std::vector<CarriedFile>* files = nullptr;
};

class TInspectFrmFiles : public TFrmFiles {
 public:
  explicit TInspectFrmFiles(std::vector<CarriedFile>* files) : TFrmFiles(nullptr), files_(files) {}
  const ClassInfo& Class() const override { return kInspectFormClass; }
  std::vector<CarriedFile>* files_;
};

TComponent* CreateInspectSource(TComponent* owner) {
  auto* source = new TInspectSource(owner);
  source->files = static_cast<TInspectFrmFiles*>(owner)->files_;
  return source;
}

// Named as the classes they stand in for, so that the stream's names find them.
const ClassInfo kInspectSourceClass{.name = "TFileSource", .parent = &TFileSource::classInfo,
                                    .factory = &CreateInspectSource};
const ClassInfo* const kInspectClasses[] = {&kInspectSourceClass};
const ClassInfo kInspectFormClass{.name = "TFrmFiles", .parent = &TFrmFiles::classInfo,
                                  .classTable = kInspectClasses};

}  // namespace

std::vector<CarriedFile> InspectPayload(TStream& payload) {
  std::vector<CarriedFile> files;
  TInspectFrmFiles form(&files);
  ReadComponent(payload, &form);
  return files;
}

}  // namespace sfx
