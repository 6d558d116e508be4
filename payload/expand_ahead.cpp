// ExpandAhead: the chunk records read first, the blocks expanded in groups
// by worker threads, the groups written in order by the caller.
#include "payload/expand_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "compression/messages.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/messages.h"
#include "platform/threads.h"

namespace sfx {
namespace {

// A group is what one worker expands at a time: enough blocks that handing
// it over costs little against expanding it (about 512 KB).
constexpr int kGroupBlocks = 32;
constexpr int kMostWorkers = 3;

struct Chunk {
  const uint8_t* encoded;
  uint16_t length;
};

struct Group {
  std::unique_ptr<uint8_t[]> blocks;  // kGroupBlocks areas of BlockBufferSize
  uint16_t sizes[kGroupBlocks];
  int count = 0;
  int failed = -1;  // the block that failed to expand, -1 for none
  std::exception_ptr error;
  std::unique_ptr<Semaphore> done;
};

// The worker threads and the groups they fill, in a ring: group k goes into
// slot k % slots once the caller has written group k - slots.
class Expansion {
 public:
  Expansion(const std::vector<Chunk>& chunks, int slots)
      : chunks_(chunks),
        groups_(int((chunks.size() + kGroupBlocks - 1) / kGroupBlocks)),
        slots_(slots),
        free_(slots),
        ring_(size_t(slots)) {
    for (Group& group : ring_) group.done = std::make_unique<Semaphore>(0);
  }

  ~Expansion() {
    stop_.store(true, std::memory_order_release);
    for (size_t i = 0; i < workers_.size(); ++i) free_.Release();
    workers_.clear();  // waits for each
  }

  // Starts up to count workers; returns how many run.
  int Start(int count) {
    try {
      for (int i = 0; i < count; ++i) workers_.push_back(std::make_unique<WorkerThread>(&Run, this));
    } catch (const Exception&) {  // fewer threads, or none: the caller decides
    }
    return int(workers_.size());
  }

  int Groups() const { return groups_; }

  // Group k, once it is expanded.
  Group& Take(int k) {
    Group& group = ring_[size_t(k % slots_)];
    group.done->Acquire();
    return group;
  }

  // The caller is done with the group it took last.
  void Give() { free_.Release(); }

 private:
  static void Run(void* self) noexcept {
    auto& expansion = *static_cast<Expansion*>(self);
    for (;;) {
      expansion.free_.Acquire();
      if (expansion.stop_.load(std::memory_order_acquire)) return;
      const int k = expansion.next_.fetch_add(1, std::memory_order_relaxed);
      if (k >= expansion.groups_) return;
      expansion.Expand(k, expansion.ring_[size_t(k % expansion.slots_)]);
    }
  }

  void Expand(int k, Group& group) {
    if (!group.blocks) group.blocks = std::make_unique_for_overwrite<uint8_t[]>(size_t(kGroupBlocks) * BlockBufferSize);
    const size_t first = size_t(k) * kGroupBlocks;
    group.count = int(std::min<size_t>(kGroupBlocks, chunks_.size() - first));
    group.failed = -1;
    group.error = nullptr;
    for (int i = 0; i < group.count; ++i) {
      const Chunk& chunk = chunks_[first + size_t(i)];
      try {
        group.sizes[i] = DecompressBlock(chunk.encoded, group.blocks.get() + size_t(i) * BlockBufferSize, chunk.length);
      } catch (...) {
        group.failed = i;
        group.error = std::current_exception();
        break;
      }
    }
    group.done->Release();
  }

  const std::vector<Chunk>& chunks_;
  const int groups_;
  const int slots_;
  Semaphore free_;  // slots that a worker may fill
  std::vector<Group> ring_;
  std::atomic<int> next_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<WorkerThread>> workers_;
};

}  // namespace

void ExpandAhead(TStream& source, TStream& dest) {
  const uint8_t* const held = source.HeldBytes();
  const int64_t start = source.Position();
  const int64_t size = source.Size();
  auto asItIs = [&] {
    source.SetPosition(start);
    TCompressStream().DecompressData(source, dest);
  };
  uint8_t signature[TCompressStream::kSignatureSize];
  std::memcpy(signature, TCompressStream().Signature, sizeof signature);
  if (!held || size - start < kAheadBytes || std::memcmp(held + start, signature, sizeof signature) != 0)
    return asItIs();

  // The chunk records, read as DecompressData reads them; where they go
  // wrong, the error it would raise there, after the blocks before.
  std::vector<Chunk> chunks;
  std::string fault;
  int64_t coded = 0;  // bytes of chunks in the compressed form: stored ones only need a copy
  int64_t at = start + TCompressStream::kHeadSize;
  for (int64_t total = int32_t(ReadLE32(held + start + TCompressStream::kSignatureSize)); total > 0;) {
    if (size - at < TCompressStream::kChunkHeadSize) {
      fault = msg::kStreamRead;
      break;
    }
    const uint32_t length = TCompressStream::ReadChunkHead(held + at);
    at += TCompressStream::kChunkHeadSize;
    if (length > MaxEncodedBlockSize) {
      fault = Format(msg::kChunkTooLong, std::to_string(length));
      break;
    }
    if (size - at < int64_t(length)) {
      fault = msg::kStreamRead;
      break;
    }
    chunks.push_back({held + at, uint16_t(length)});
    if (length > 0 && held[at] != kStoredFlag) coded += length;
    at += length;
    total -= int64_t(length) + TCompressStream::kChunkHeadSize;
  }
  const int workers = std::min(ProcessorCount() - 1, kMostWorkers);
  if (coded < kAheadBytes || workers < 1) return asItIs();

  std::unique_ptr<Expansion> expansion;
  try {
    expansion = std::make_unique<Expansion>(chunks, 2 * workers);
  } catch (const Exception&) {  // no semaphore to be had
    return asItIs();
  }
  if (expansion->Start(workers) == 0) return asItIs();
  for (int k = 0; k < expansion->Groups(); ++k) {
    Group& group = expansion->Take(k);
    const int whole = group.failed < 0 ? group.count : group.failed;
    for (int i = 0; i < whole; ++i) dest.WriteBuffer(group.blocks.get() + size_t(i) * BlockBufferSize, group.sizes[i]);
    if (group.error) std::rethrow_exception(group.error);
    expansion->Give();
  }
  if (!fault.empty()) throw EReadError(fault);
  source.SetPosition(at);
}

}  // namespace sfx
