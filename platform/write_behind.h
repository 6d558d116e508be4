// TWriteBehindStream: a write-only stream that gathers what it is given into
// large batches and writes them to its target on a second thread, so that the
// caller produces the next bytes (expands the next blocks) while the last ones
// go to disk.
//
// What reaches the target is what plain block-by-block writes would have left
// there: the bytes in the order given, and after a failure exactly what the
// target took before it. Each Write is one piece; a batch that the target does
// not take whole is written again from its start piece by piece, each piece in
// one call as the caller gave it, until one falls short. A target that refuses
// a large write whole (Windows on a full disk) and one that takes what fits (a
// POSIX file system) thus keep the same bytes as with one call per piece.
//
// Usage, one object per file:
//
//   TFileStream file(path, fmOpenWrite);
//   TWriteBehindStream out(file);
//   try {
//     produce(out);      // out.WriteBuffer(...), as into any stream
//   } catch (...) {
//     out.Finish();      // a write that failed first is the error to report
//     throw;
//   }
//   out.Finish();        // everything written, or EWriteError
//
// A file smaller than one batch is written in one call on the caller's thread
// at Finish; the thread starts with the first full batch. When it cannot
// start, every batch is written on the caller's thread. The batches' memory
// is kept for the next object (up to kBatches of them for the process).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/streams.h"
#include "platform/threads.h"

namespace sfx {

class TWriteBehindStream : public TStream {
 public:
  // target must be positioned where the bytes go and able to seek back there
  // (a file stream); it must outlive this object.
  explicit TWriteBehindStream(TStream& target);
  // Writes what it holds and waits for the writer, as Finish does, but
  // reports nothing.
  ~TWriteBehindStream() override;

  // Takes all count bytes and returns count; once a write to the target has
  // failed, takes nothing and returns 0 (WriteBuffer then fails with "Stream
  // write error"). A piece larger than a batch is written at once, after
  // everything before it, on the caller's thread.
  int32_t Write(const void* buffer, int32_t count) override;
  // Writes nothing to read: 0.
  int32_t Read(void* buffer, int32_t count) override;
  // Does not move: the number of bytes taken so far.
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  // Writes everything taken and waits until the target has it. Fails with
  // EWriteError "Stream write error" when the target took less than it was
  // given, now or before (again at every call); an exception the target
  // threw is thrown again instead.
  void Finish();
  // True once a write to the target has fallen short (known to the caller's
  // thread; Finish makes it final).
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

  static constexpr int32_t kBatchSize = 1 << 20;
  static constexpr int kBatches = 3;

 private:
  struct Batch {
    uint8_t* bytes = nullptr;  // kBatchSize bytes, taken when first needed
    int32_t size = 0;
    std::vector<int32_t> pieces;  // the sizes of the Writes it holds, in order
  };

  static void RunWriter(void* self) noexcept;
  void WriteBatch(Batch& batch);
  void Submit();
  void StopWriter();

  TStream& target_;
  Batch batches_[kBatches];
  int filling_ = 0;     // the caller's batch
  int64_t taken_ = 0;   // bytes given by the caller
  int64_t placed_ = 0;  // where the next batch starts in the target (writer's)
  std::atomic<bool> failed_{false};
  std::exception_ptr error_;  // thrown by the target, set with failed_
  bool threadless_ = false;   // the writer could not start: write here

  // The writer and what it shares with the caller: full batches in ring
  // order from taking_ (full_ counts them, and once more the end), free
  // ones (free_).
  std::unique_ptr<Semaphore> full_, free_;
  std::unique_ptr<WorkerThread> writer_;
  std::atomic<int> submitted_{0};  // batches handed to this writer
  int written_ = 0;                // of them, those it has taken (writer's)
  int taking_ = 0;                 // the batch it takes next (writer's)
};

}  // namespace sfx
