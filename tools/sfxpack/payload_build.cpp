// The authoring path: a payload form in design mode, its file sources, the writer.
//
// With more than one job, the compressed files are cut into pieces of
// BlockBufferSize bytes as a file delivers them, and worker threads read and
// code those blocks on all cores, each with a match table of its own, while
// the writer writes the form on the calling thread: a file source whose
// blocks are all coded writes them as its FileData, framed as the compressed
// stream frames them. Every block is coded on its own, so the result is the
// same, byte for byte, as the file source's own streaming compression.
#include "tools/sfxpack/payload_build.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "compression/lzrw1kh_levels.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "platform/writer.h"
#include "tools/sfxpack/std_streams.h"

namespace sfx {
namespace {

// One chunk record as the workers leave it: the block's length, then the
// block, with the room CompressBlock may write past a full piece.
constexpr int64_t kChunkHead = TCompressStream::kChunkHeadSize;
constexpr int64_t kSlot = kChunkHead + BlockBufferSize + CompressSlack;

// A compressed file's blocks, coded in place: block k's chunk record starts
// at slots[k * kSlot].
struct PackedFile {
  std::string path;
  int64_t size = 0;
  int32_t blocks = 0;
  uint8_t* slots = nullptr;
  std::atomic<int32_t> coded{0};
};

struct BlockRef {
  int32_t file;
  int32_t piece;
};

// Thrown on the writer's thread when a worker has failed: the worker's error is the one reported.
struct CompressionStopped {};

extern const ClassInfo kPackSourceClass;

// A file source that writes the blocks coded by the workers when it has them.
class TPackSource : public TFileSource {
 public:
  explicit TPackSource(TComponent* owner) : TFileSource(owner) {}
  const ClassInfo& Class() const override { return kPackSourceClass; }

  void DeclareExtraProperties(TFiler& filer) override {
    if (!packed) {
      TFileSource::DeclareExtraProperties(filer);
      return;
    }
    // What TFileSource declares, with FileData written as the writer writes
    // any byte block (tag 10, its length, its bytes) but straight from the
    // blocks where the workers left them.
    TComponent::DeclareExtraProperties(filer);
    filer.DeclareValueProperty("FileData", {}, Bind<&TPackSource::WritePacked>(this), true);
  }

  // FileName as the payload stores it (the path in the payload's code
  // page), while the file is there under the path it is read from.
  std::string PackedFileName() const { return FileName().empty() ? std::string() : storedPath; }

  PackedFile* packed = nullptr;
  const std::atomic<bool>* stop = nullptr;
  std::string storedPath;

 private:
  void WritePacked(TWriter& writer) {
    while (packed->coded.load() < packed->blocks) {
      if (stop->load()) throw CompressionStopped{};
      SleepMilliseconds(1);
    }
    uint32_t total = 0;
    for (int32_t k = 0; k < packed->blocks; ++k)
      total += TCompressStream::kChunkHeadSize + TCompressStream::ReadChunkHead(&packed->slots[size_t(k * kSlot)]);
    uint8_t head[TCompressStream::kHeadSize];
    TCompressStream::WriteHead(head, total);
    writer.WriteBinaryHead(int32_t(sizeof head + total));
    writer.Write(head, sizeof head);
    for (int32_t k = 0; k < packed->blocks; ++k) {
      const uint8_t* slot = &packed->slots[size_t(k * kSlot)];
      writer.Write(slot, int32_t(kChunkHead + TCompressStream::ReadChunkHead(slot)));
    }
  }
};

const PropInfo kPackSourceProps[] = {
    StrProp("FileName", StrGet<&TPackSource::PackedFileName>, StrSet<&TFileSource::SetFileName>),
};

// Named as the class it stands in for: the stream says "TFileSource".
const ClassInfo kPackSourceClass{.name = "TFileSource", .parent = &TFileSource::classInfo,
                                 .props = kPackSourceProps};

// A stream that appends to a byte vector, which is then handed on as it is.
// Like a memory stream it holds less than 2 GiB.
class TByteVectorStream : public TStream {
 public:
  explicit TByteVectorStream(PayloadObserver* observer) : observer_(observer) {}
  ~TByteVectorStream() override {
    if (observer_ && bytes.capacity() != 0) observer_->Moving();
  }
  // The bytes, handed on where they lie: the observer may go on using them.
  std::vector<uint8_t> Release() { return std::move(bytes); }
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0 || position_ >= bytes.size()) return 0;
    const size_t n = std::min(size_t(count), bytes.size() - position_);
    std::copy_n(bytes.data() + position_, n, static_cast<uint8_t*>(buffer));
    position_ += n;
    return int32_t(n);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    if (position_ + size_t(count) > size_t(INT32_MAX)) throw EStreamError(msg::kMemoryStreamOutOfMemory);
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (observer_ && (position_ < bytes.size() || position_ + size_t(count) > bytes.capacity())) {
      observer_->Moving();
      observer_ = nullptr;
    }
    if (position_ > bytes.size()) bytes.resize(position_);
    const size_t over = std::min(size_t(count), bytes.size() - position_);
    std::copy_n(in, over, bytes.data() + position_);
    bytes.insert(bytes.end(), in + over, in + count);
    position_ += size_t(count);
    if (observer_) observer_->Written(bytes);
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t base = origin == SeekOrigin::Beginning ? 0
                         : origin == SeekOrigin::Current ? int64_t(position_)
                                                         : int64_t(bytes.size());
    position_ = size_t(std::max<int64_t>(0, base + offset));
    return int64_t(position_);
  }

  std::vector<uint8_t> bytes;

 private:
  PayloadObserver* observer_;
  size_t position_ = 0;
};

// Memory that one thread fills from start to end, tens of megabytes of it:
// on Linux it is taken in 2 MiB pages where the system allows, which saves
// most of the cost of faulting it in 4 KiB at a time. (Not for the workers'
// slots: faulting large pages on many threads at once measured slower.)
void AdviseLargePages(void* memory, size_t size) {
#if defined(__linux__)
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  const uintptr_t begin = (uintptr_t(memory) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (uintptr_t(memory) + size) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)memory;
  (void)size;
#endif
}

int64_t PlannedSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(PathOf(path), error);
  return error ? 0 : int64_t(size);
}

int32_t BlockCount(int64_t size) { return int32_t((size + BlockBufferSize - 1) / BlockBufferSize); }

// The workers' side: reads and codes blocks in file order until none is left
// or another has failed; a failure is kept with the number of its block.
struct Compression {
  std::vector<PackedFile>& files;
  int level = 1;
  std::vector<BlockRef> blocks;
  std::atomic<size_t> next{0};
  std::atomic<int64_t> bytesDone{0};
  std::atomic<int> working{0};
  std::atomic<bool> stop{false};
  struct Failure {
    size_t block = std::numeric_limits<size_t>::max();
    std::exception_ptr error;
  };
  std::vector<Failure> failures;

  void Work(int worker) {
    TLevelCoder coder(level);
    std::unique_ptr<uint8_t[]> piece(new uint8_t[BlockBufferSize]);
    std::unique_ptr<TStdioStream> in;
    int32_t open = -1;
    size_t i = 0;
    try {
      while (!stop && (i = next++) < blocks.size()) {
        const BlockRef block = blocks[i];
        PackedFile& file = files[size_t(block.file)];
        if (block.file != open) {
          in.reset();
          open = -1;
          in = TStdioStream::OpenRead(file.path);
          open = block.file;
        }
        const int64_t at = int64_t(block.piece) * BlockBufferSize;
        const auto n = uint16_t(std::min<int64_t>(BlockBufferSize, file.size - at));
        if ((in->Position() != at && in->Seek(at, SeekOrigin::Beginning) != at) || in->Read(piece.get(), n) != n)
          throw Exception("cannot read " + file.path);
        uint8_t* slot = &file.slots[size_t(block.piece * kSlot)];
        TCompressStream::WriteChunkHead(slot, coder.Compress(piece.get(), slot + kChunkHead, n));
        bytesDone += n;
        ++file.coded;
      }
    } catch (...) {
      failures[size_t(worker)] = {i, std::current_exception()};
      stop = true;
    }
    --working;
  }

  // The error of the first block in file order that failed, if any did:
  // blocks are handed out in that order, so every block before it was tried.
  void ThrowFailure() const {
    const Failure* first = nullptr;
    for (const Failure& f : failures)
      if (f.error && (!first || f.block < first->block)) first = &f;
    if (first) std::rethrow_exception(first->error);
  }
};

// A line on stderr, ten times a second, until the workers have ended.
void Meter(const Compression& work, size_t fileCount, int64_t totalBytes) {
  const auto start = std::chrono::steady_clock::now();
  auto shown = start;
  while (work.working > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown >= std::chrono::milliseconds(100)) {
      shown = now;
      const double seconds = std::chrono::duration<double>(now - start).count();
      const double done = double(work.bytesDone.load());
      std::fprintf(stderr, "\rsfxpack: compressing %zu files: %6.1f of %.1f MB, %.0f MB/s   ", fileCount, done / 1e6,
                   double(totalBytes) / 1e6, seconds > 0 ? done / 1e6 / seconds : 0.0);
    }
    SleepMilliseconds(10);
  }
  // The line goes again: the command's summary follows on stdout.
  std::fprintf(stderr, "\r%78s\r", "");
}

}  // namespace

std::vector<uint8_t> WritePayload(const std::vector<PackFile>& files, const PackSettings& settings,
                                  PayloadObserver* observer) {
  const int jobs = settings.jobs > 0 ? settings.jobs : ProcessorCount();
  const int level = std::clamp(settings.level, MinCompressionLevel, MaxCompressionLevel);
  std::unique_ptr<TFrmFiles> form(new TFrmFiles(nullptr));
  // Design mode first, so that the file sources are created in it and store their files.
  form->SetDesigning(true);
  form->SetName("FrmFiles");
  form->SetBounds(319, 318, 340, 246);
  form->SetCaption("Files");
  std::vector<TPackSource*> sources;
  std::vector<int64_t> sizes;
  for (size_t i = 0; i < files.size(); ++i) {
    const PackFile& file = files[i];
    if (!FileExists(file.path)) throw EFOpenError("Cannot open file " + file.path + ": no such file");
    auto* source = new TPackSource(form.get());
    source->SetName("FileSource" + std::to_string(i + 1));
    source->SetCompress(file.compress);
    source->SetFileName(file.path);
    // On this side "/" separates folders too.
    std::string name = file.extractedName;
    if (name.empty()) name = ExtractFileName(file.path.substr(file.path.find_last_of('/') + 1));
    source->SetExtractedFileName(name);
    source->storedPath = file.storedPath.empty() ? file.path : file.storedPath;
    // Laid out on a grid inside the form, as a designer would place them.
    source->SetDesignPosition(int16_t(8 + (i % 6) * 32), int16_t(8 + (i / 6 % 6) * 32));
    sources.push_back(source);
    sizes.push_back(file.size >= 0 ? file.size : PlannedSize(file.path));
  }

  // Room for the whole stream at once: each record's names and values, and
  // its data at the most the stored form of every block can take.
  TByteVectorStream output(observer);
  size_t room = 256;
  for (size_t i = 0; i < files.size(); ++i)
    room += 256 + 2 * files[i].path.size() + sources[i]->ExtractedFileName().size() +
            size_t(files[i].compress
                       ? TCompressStream::kHeadSize + BlockCount(sizes[i]) * (kChunkHead + MaxEncodedBlockSize)
                       : TFileSource::kStoredHeadSize + sizes[i]);
  output.bytes.reserve(room);
  AdviseLargePages(output.bytes.data(), output.bytes.capacity());

  // Higher levels are coded by the workers alone, so on one thread too.
  if (jobs <= 1 && level == 1) {
    WriteComponent(output, form.get());
    return output.Release();
  }

  size_t compressedCount = 0;
  for (const PackFile& file : files) compressedCount += file.compress;
  std::vector<PackedFile> packed(compressedCount);
  Compression work{packed, level};
  // The slots of all files in one block of memory; a file's last slot is as
  // large as its last piece needs.
  std::vector<int64_t> slotsAt;
  int64_t slotsSize = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].compress) continue;
    slotsAt.push_back(slotsSize);
    const int32_t blocks = BlockCount(sizes[i]);
    if (blocks > 0)
      slotsSize +=
          int64_t(blocks - 1) * kSlot + kChunkHead + (sizes[i] - int64_t(blocks - 1) * BlockBufferSize) + CompressSlack;
  }
  std::unique_ptr<uint8_t[]> slots(new uint8_t[size_t(std::max<int64_t>(slotsSize, 1))]);
  int64_t totalBytes = 0;
  for (size_t i = 0, p = 0; i < files.size(); ++i) {
    if (!files[i].compress) continue;
    PackedFile& file = packed[p];
    file.path = files[i].path;
    file.size = sizes[i];
    file.blocks = BlockCount(file.size);
    file.slots = slots.get() + slotsAt[p];
    for (int32_t k = 0; k < file.blocks; ++k) work.blocks.push_back({int32_t(p), k});
    totalBytes += file.size;
    sources[i]->packed = &file;
    sources[i]->stop = &work.stop;
    ++p;
  }
  work.failures.resize(size_t(jobs) + 1);
  work.working = jobs;

  const bool meter = settings.progress && ::isatty(2);
  std::exception_ptr writerError;
  RunInParallel(1 + jobs + (meter ? 1 : 0), [&](int worker) {
    if (worker == 0) {
      try {
        WriteComponent(output, form.get());
      } catch (const CompressionStopped&) {
      } catch (...) {
        writerError = std::current_exception();
        work.stop = true;
      }
    } else if (worker <= jobs) {
      work.Work(worker);
    } else {
      Meter(work, compressedCount, totalBytes);
    }
  });
  work.ThrowFailure();
  if (writerError) std::rethrow_exception(writerError);
  return output.Release();
}

}  // namespace sfx
