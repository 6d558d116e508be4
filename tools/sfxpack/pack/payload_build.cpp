// The authoring path: a payload form in design mode, its file sources, the writer.
//
// The compressed files are cut into pieces of BlockBufferSize bytes as a
// file delivers them, and each piece is coded on its own, with a match table
// of its own, so the result is the same, byte for byte, as the file source's
// own streaming compression however the pieces are shared out. With more
// than one job, worker threads read and code those blocks on all cores while
// the writer writes the form on the calling thread: a file source whose
// blocks are all coded writes them as its FileData, framed as the compressed
// stream frames them, straight from where the workers left them into the
// output. With one job the writer codes each file's blocks itself when it
// comes to the file. Either way nothing holds the whole payload: it goes to
// the output as it is written, and the workers' memory is the coded blocks.
//
// The CRC-32 of each file is taken from its pieces as they are read, each on
// the thread that reads it, and joined in file order by the writer.
//
// A zstd payload is one stream across its compressed files: the writer codes
// each file's piece itself when it comes to the file, on one zstd context.
#include "tools/sfxpack/pack/payload_build.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "compression/lzrw1kh_levels.h"
#include "compression/zstd_stream.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "payload/messages.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "platform/writer.h"
#include "tools/sfxpack/pack/crc32_combine.h"
#include "tools/sfxpack/pack/record_arena.h"
#include "tools/sfxpack/stand_in.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/system.h"

namespace sfx {
namespace {

constexpr int64_t kChunkHead = TCompressStream::kChunkHeadSize;
// One chunk record as a coder leaves it: the block's length, then the
// block, with the room CompressBlock may write past a full piece.
constexpr size_t kSlot = size_t(kChunkHead) + BlockBufferSize + CompressSlack;

static_assert(RecordArena::kPieceSize >= kSlot);

// A coded block: its chunk record, and the CRC-32 of the piece it codes.
struct CodedBlock {
  const uint8_t* record = nullptr;
  uint32_t length = 0;  // of the record
  uint32_t crc = 0;
};

// A compressed file's blocks: blocks first .. first + count - 1 of the work.
struct PackedFile {
  std::string path;
  int64_t size = 0;
  size_t first = 0;
  int32_t blocks = 0;
  std::atomic<int32_t> coded{0};
};

struct BlockRef {
  int32_t file;
  int32_t piece;
};

// Thrown on the writer's thread when a worker has failed: the worker's error is the one reported.
struct CompressionStopped {};

// What one thread needs to read and code blocks: its coder, the piece read,
// the record coded from it, and the file open for reading.
struct Coder {
  explicit Coder(int level) : coder(level), piece(new uint8_t[BlockBufferSize]), record(new uint8_t[kSlot]) {}
  TLevelCoder coder;
  std::unique_ptr<uint8_t[]> piece;
  std::unique_ptr<uint8_t[]> record;
  sys::PieceFile in;
  int32_t open = -1;
};

// The blocks of all compressed files in file order, and the workers that
// read and code them until none is left or one has failed; a failure is
// kept with the number of its block.
struct Compression {
  std::vector<PackedFile>& files;
  int level = 1;
  std::vector<BlockRef> blocks;
  std::vector<CodedBlock> coded;
  std::atomic<size_t> next{0};
  std::atomic<size_t> written{0};  // the blocks before it are taken by the writer
  std::atomic<int64_t> bytesDone{0};
  std::atomic<int> working{0};
  std::atomic<bool> stop{false};
  // The writer, waiting for a file's blocks, is woken by the worker that
  // codes one (or fails) rather than looking again after a while.
  std::atomic<bool> writerWaits{false};
  Semaphore progress{0};
  struct Failure {
    size_t block = std::numeric_limits<size_t>::max();
    std::exception_ptr error;
  };
  std::vector<Failure> failures;
  std::vector<std::unique_ptr<Coder>> coders;  // one per worker
  RecordArena records;  // kept until the records are written

  // Reads and codes block i with `with`.
  void Code(size_t i, Coder& with) {
    const BlockRef block = blocks[i];
    PackedFile& file = files[size_t(block.file)];
    if (block.file != with.open) {
      with.open = -1;
      with.in.Open(file.path);
      with.open = block.file;
    }
    const int64_t at = int64_t(block.piece) * BlockBufferSize;
    const auto n = uint16_t(std::min<int64_t>(BlockBufferSize, file.size - at));
    if (!with.in.ReadAt(at, with.piece.get(), n)) throw Exception("cannot read " + file.path);
    // Coded where the coder's own memory is warm, then kept in the shared
    // arena as long as it turned out.
    uint8_t* record = with.record.get();
    const uint16_t length = with.coder.Compress(with.piece.get(), record + kChunkHead, n);
    TCompressStream::WriteChunkHead(record, length);
    const size_t size = size_t(kChunkHead) + length;
    uint8_t* slot = records.Take(i, size, written.load());
    std::memcpy(slot, record, size);
    coded[i] = {slot, uint32_t(size), Crc32(with.piece.get(), n)};
    bytesDone += n;
    ++file.coded;
    Wake();
  }

  void Wake() {
    if (writerWaits.load() && writerWaits.exchange(false)) progress.Release();
  }

  // Waits until every block of `file` is coded; false when the workers stop first.
  bool AwaitFile(const PackedFile& file) {
    while (file.coded.load() < file.blocks) {
      if (stop.load()) return false;
      writerWaits = true;
      // Looked at again: a worker that came in between did not see the flag.
      if (file.coded.load() >= file.blocks || stop.load()) {
        if (!writerWaits.exchange(false)) progress.Acquire();  // it did, and releases one
        continue;
      }
      progress.Acquire();
    }
    return true;
  }

  void Work(int worker) {
    Coder& with = *coders[size_t(worker)];
    size_t i = 0;
    try {
      while (!stop && (i = next++) < blocks.size()) Code(i, with);
    } catch (...) {
      failures[size_t(worker)] = {i, std::current_exception()};
      stop = true;
      Wake();
    }
    with.in.Close();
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

extern const ClassInfo kPackSourceClass;

// A file source that writes its FileData itself: a compressed file from the
// blocks coded for it, a raw one read in pieces; either way straight into
// the output, noting the file's size and CRC-32.
class TPackSource : public TFileSource {
 public:
  explicit TPackSource(TComponent* owner) : TFileSource(owner) {}
  const ClassInfo& Class() const override { return kPackSourceClass; }

  void DeclareExtraProperties(TFiler& filer) override {
    // What TFileSource declares, with FileData written as the writer writes
    // any byte block (tag 10, its length, its bytes).
    TComponent::DeclareExtraProperties(filer);
    if (zstd)
      filer.DeclareValueProperty("FileData", {}, Bind<&TPackSource::WriteZstd>(this), true);
    else if (packed && !storedRaw_)
      filer.DeclareValueProperty("FileData", {}, Bind<&TPackSource::WritePacked>(this), true);
    else
      filer.DeclareValueProperty("FileData", {}, Bind<&TPackSource::WriteRaw>(this), true);
  }

  // FileName as the payload stores it: the path in the payload's code page.
  // (TFileSource's own gives "" once the file is gone; this one's file is
  // read as it is written, which then fails.)
  std::string PackedFileName() const { return StoredFileName().empty() ? std::string() : storedPath; }

  // Compress as the stream stores it, asked before any other property: a file
  // to compress has all its blocks coded by then, and goes raw when they
  // would not be smaller than the file. A file of a zstd payload's stream
  // stays in it: the stream's history has it, and zstd stores data it cannot
  // make smaller in raw blocks itself (3 bytes more per 128 KiB).
  bool StoredCompress() const {
    if (!packed) return Compress();
    if (!decided_) {
      decided_ = true;
      const size_t first = packed->first, end = first + size_t(packed->blocks);
      if (inlineCoder)
        for (size_t i = first; i < end; ++i) work->Code(i, *inlineCoder);
      if (!work->AwaitFile(*packed)) throw CompressionStopped{};
      int64_t stream = TCompressStream::kHeadSize;
      for (size_t i = first; i < end; ++i) stream += work->coded[i].length;
      storedRaw_ = !KeepsCompressed(packed->size, stream);
      // The blocks of a file stored raw are not written: their room is free.
      if (storedRaw_) work->written = end;
    }
    return !storedRaw_;
  }

  PackedFile* packed = nullptr;
  Compression* work = nullptr;
  Coder* inlineCoder = nullptr;  // codes the blocks on the writer's thread; null when workers do
  std::string storedPath;
  int64_t plannedSize = 0;
  CarriedChecksum* checksum = nullptr;
  TZstdPack* zstd = nullptr;  // a file of a zstd payload's stream
  bool lastOfStream = false;  // and the stream's last

 private:
  // Every block is coded by now (StoredCompress).
  void WritePacked(TWriter& writer) {
    const size_t first = packed->first, end = first + size_t(packed->blocks);
    uint32_t total = 0;
    for (size_t i = first; i < end; ++i) total += work->coded[i].length;
    uint8_t head[TCompressStream::kHeadSize];
    TCompressStream::WriteHead(head, total);
    writer.WriteBinaryHead(int32_t(sizeof head + total));
    writer.Write(head, sizeof head);
    writer.FlushBuffer();
    // Every piece but a file's last is a whole BlockBufferSize long.
    static const uint32_t kWholePiece = Crc32Shift(BlockBufferSize);
    uint32_t crc = 0;
    for (size_t i = first; i < end; ++i) {
      const CodedBlock& block = work->coded[i];
      writer.Stream().WriteBuffer(block.record, int32_t(block.length));
      work->written = i + 1;
      const int64_t n = std::min<int64_t>(BlockBufferSize, packed->size - int64_t(i - first) * BlockBufferSize);
      crc = i == first
                ? block.crc
                : Crc32CombineShifted(crc, block.crc, n == BlockBufferSize ? kWholePiece : Crc32Shift(uint64_t(n)));
    }
    Note(packed->size, crc);
  }

  // The file's piece of the zstd stream, coded whole before it is written:
  // its length goes first.
  void WriteZstd(TWriter& writer) {
    const std::string& path = StoredFileName();
    if (!FileExists(path)) throw EFOpenError("Cannot open file " + path + ": no such file");
    const auto in = TStdioStream::OpenRead(path);
    const int64_t size = plannedSize;
    if (size > INT32_MAX) throw EStreamError(Format(msg::kFileTooLarge, path));
    std::vector<uint8_t> coded;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[TStream::kCopyPiece]);
    uint32_t crc = 0;
    for (int64_t left = size; left > 0;) {
      const auto n = int32_t(std::min<int64_t>(left, TStream::kCopyPiece));
      if (in->Read(piece.get(), n) != n) throw Exception("cannot read " + path);
      crc = Crc32(piece.get(), size_t(n), crc);
      zstd->Add(piece.get(), size_t(n), coded);
      left -= n;
    }
    zstd->EndPiece(lastOfStream, coded);
    if (coded.size() > size_t(INT32_MAX)) throw EStreamError(Format(msg::kFileTooLarge, path));
    writer.WriteBinaryHead(int32_t(coded.size()));
    writer.FlushBuffer();
    writer.Stream().WriteBuffer(coded.data(), int32_t(coded.size()));
    Note(size, crc);
  }

  // TFileSource's raw FileData: the size, then the bytes.
  void WriteRaw(TWriter& writer) {
    const std::string& path = StoredFileName();
    // Gone since the list was made: the payload would not extract.
    if (!FileExists(path)) throw EFOpenError("Cannot open file " + path + ": no such file");
    const auto in = TStdioStream::OpenRead(path);
    const int64_t size = plannedSize;
    if (size > INT32_MAX) throw EStreamError(Format(msg::kFileTooLarge, path));
    writer.WriteBinaryHead(int32_t(TFileSource::kStoredHeadSize + size));
    writer.FlushBuffer();
    TFileSource::WriteStoredSize(writer.Stream(), int32_t(size));
    std::unique_ptr<uint8_t[]> piece(new uint8_t[TStream::kCopyPiece]);
    uint32_t crc = 0;
    for (int64_t left = size; left > 0;) {
      const auto n = int32_t(std::min<int64_t>(left, TStream::kCopyPiece));
      if (in->Read(piece.get(), n) != n) throw Exception("cannot read " + path);
      writer.Stream().WriteBuffer(piece.get(), n);
      crc = Crc32(piece.get(), size_t(n), crc);
      left -= n;
    }
    Note(size, crc);
  }

  void Note(int64_t size, uint32_t crc) {
    const std::string name = ExtractedFileName();
    *checksum = {uint32_t(size), crc, Crc32(name.data(), name.size())};
  }

  mutable bool decided_ = false, storedRaw_ = false;
};

const PropInfo kPackSourceProps[] = {
    OrdProp("Compress", &BooleanType, OrdGet<&TPackSource::StoredCompress>, OrdSet<&TFileSource::SetCompress>),
    StrProp("FileName", StrGet<&TPackSource::PackedFileName>, StrSet<&TFileSource::SetFileName>),
};

// Named as the class it stands in for: the stream says "TFileSource".
const ClassInfo kPackSourceClass = FileSourceStandIn(nullptr, kPackSourceProps);

// A stream that appends to a byte vector, which is then handed on as it is.
// Like a memory stream it holds less than 2 GiB.
class TByteVectorStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    if (bytes.size() + size_t(count) > size_t(INT32_MAX)) throw EStreamError(msg::kMemoryStreamOutOfMemory);
    const auto* in = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), in, in + count);
    return count;
  }
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(bytes.size()); }

  std::vector<uint8_t> bytes;
};

int64_t PlannedSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(PathOf(path), error);
  return error ? 0 : int64_t(size);
}

int32_t BlockCount(int64_t size) { return int32_t((size + BlockBufferSize - 1) / BlockBufferSize); }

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

namespace {

// Each file's size as planned: a size given is that of a file the caller has
// just looked at.
std::vector<int64_t> PlannedSizes(const std::vector<PackFile>& files) {
  std::vector<int64_t> sizes;
  for (const PackFile& file : files) {
    if (file.size < 0 && !FileExists(file.path)) throw EFOpenError("Cannot open file " + file.path + ": no such file");
    sizes.push_back(file.size >= 0 ? file.size : PlannedSize(file.path));
  }
  return sizes;
}

// The plan, which is all the workers need: the blocks of every compressed
// file, in file order. Returns the bytes of those files.
int64_t PlanBlocks(const std::vector<PackFile>& files, const std::vector<int64_t>& sizes, Compression& work) {
  int64_t totalBytes = 0;
  for (size_t i = 0, p = 0; i < files.size(); ++i) {
    if (!files[i].compress) continue;
    PackedFile& file = work.files[p++];
    file.path = files[i].path;
    file.size = sizes[i];
    file.first = work.blocks.size();
    file.blocks = BlockCount(file.size);
    for (int32_t k = 0; k < file.blocks; ++k) work.blocks.push_back({int32_t(p - 1), k});
    totalBytes += file.size;
  }
  work.coded.resize(work.blocks.size());
  return totalBytes;
}

// The writer's part: the form written into `out` while the workers code its
// blocks (inlineCoder: the one that codes them here instead), then freed
// (thousands of file sources) while they end.
// zstd: the stream of a zstd payload's compressed files, null for another.
void WriteForm(TStream& out, const std::vector<PackFile>& files, const std::vector<int64_t>& sizes, Compression& work,
               std::vector<CarriedChecksum>& checksums, Coder* inlineCoder, std::vector<bool>* storedCompressed,
               TZstdPack* zstd) {
  std::unique_ptr<TFrmFiles> form(new TFrmFiles(nullptr));
  // Design mode first, so that the file sources are created in it and store their files.
  form->SetDesigning(true);
  form->SetName("FrmFiles");
  form->SetBounds(319, 318, 340, 246);
  form->SetCaption("Files");
  const size_t compressedCount =
      size_t(std::count_if(files.begin(), files.end(), [](const PackFile& f) { return f.compress; }));
  for (size_t i = 0, p = 0, z = 0; i < files.size(); ++i) {
    const PackFile& file = files[i];
    auto* source = new TPackSource(form.get());
    source->SetName("FileSource" + std::to_string(i + 1));
    source->SetCompress(file.compress);
    source->SetFileName(file.path);
    // On this side "/" separates folders too.
    std::string name = file.extractedName;
    if (name.empty()) name = ExtractFileName(file.path.substr(file.path.find_last_of('/') + 1));
    source->SetExtractedFileName(name);
    source->storedPath = file.storedPath.empty() ? file.path : file.storedPath;
    source->plannedSize = sizes[i];
    source->checksum = &checksums[i];
    if (file.compress && zstd) {
      source->zstd = zstd;
      source->lastOfStream = ++z == compressedCount;
    } else if (file.compress) {
      source->packed = &work.files[p++];
      source->work = &work;
      source->inlineCoder = inlineCoder;
    }
    // Laid out on a grid inside the form, as a designer would place them.
    source->SetDesignPosition(int16_t(8 + (i % 6) * 32), int16_t(8 + (i / 6 % 6) * 32));
  }
  WriteComponent(out, form.get());
  if (storedCompressed) {
    storedCompressed->clear();
    for (int i = 0; i < form->ComponentCount(); ++i)
      storedCompressed->push_back(static_cast<TPackSource*>(form->Components(i))->StoredCompress());
  }
}

// writeForm on this thread, `jobs` workers coding the blocks and, when
// asked, the progress meter; the first failure in file order is thrown.
void CodeInParallel(Compression& work, int jobs, bool meter, size_t fileCount, int64_t totalBytes,
                    const std::function<void()>& writeForm) {
  work.failures.resize(size_t(jobs) + 1);
  work.coders.resize(size_t(jobs) + 1);
  work.working = jobs;
  std::exception_ptr writerError;
  RunInParallel(1 + jobs + (meter ? 1 : 0), [&](int worker) {
    if (worker == 0) {
      try {
        writeForm();
      } catch (const CompressionStopped&) {
      } catch (...) {
        writerError = std::current_exception();
        work.stop = true;
      }
    } else if (worker <= jobs) {
      work.coders[size_t(worker)].reset(new Coder(work.level));
      work.Work(worker);
    } else {
      Meter(work, fileCount, totalBytes);
    }
  });
  work.ThrowFailure();
  if (writerError) std::rethrow_exception(writerError);
}

}  // namespace

std::vector<CarriedChecksum> WritePayload(const std::vector<PackFile>& files, const PackSettings& settings,
                                          TStream& out, const std::function<void()>& written) {
  const int jobs = settings.jobs > 0 ? settings.jobs : ProcessorCount();
  const int level = settings.zstd ? 1 : std::clamp(settings.level, MinCompressionLevel, MaxCompressionLevel);
  const std::vector<int64_t> sizes = PlannedSizes(files);
  const size_t compressedCount =
      size_t(std::count_if(files.begin(), files.end(), [](const PackFile& f) { return f.compress; }));
  // A zstd payload's files are coded on the writer's thread, one after another.
  std::unique_ptr<TZstdPack> zstd;
  if (settings.zstd) {
    uint64_t streamBytes = 0;
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].compress) streamBytes += uint64_t(sizes[i]);
    zstd.reset(new TZstdPack(settings.level, streamBytes));
  }
  std::vector<PackedFile> packed(zstd ? 0 : compressedCount);
  Compression work{packed, level};
  const int64_t totalBytes = zstd ? 0 : PlanBlocks(files, sizes, work);
  std::vector<CarriedChecksum> checksums(files.size());
  const auto writeForm = [&](Coder* inlineCoder) {
    WriteForm(out, files, sizes, work, checksums, inlineCoder, settings.storedCompressed, zstd.get());
    if (written) written();
  };
  if (jobs <= 1 || zstd) {
    work.coders.emplace_back(new Coder(level));
    writeForm(work.coders.front().get());
  } else {
    CodeInParallel(work, jobs, settings.progress && sys::StderrIsTerminal(), compressedCount, totalBytes,
                   [&] { writeForm(nullptr); });
  }
  return checksums;
}

std::vector<uint8_t> WritePayload(const std::vector<PackFile>& files, const PackSettings& settings) {
  TByteVectorStream out;
  WritePayload(files, settings, out);
  return std::move(out.bytes);
}

}  // namespace sfx
