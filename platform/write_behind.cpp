// TWriteBehindStream: batches, the writer thread, and the piece-by-piece retry.
#include "platform/write_behind.h"

#include <cstring>

#include "platform/exceptions.h"
#include "platform/messages.h"

namespace sfx {
namespace {

// Batches kept from one file to the next: a payload of many small files
// would otherwise have fresh pages mapped and cleared for each.
std::atomic<uint8_t*> kept[TWriteBehindStream::kBatches];

uint8_t* TakeBatchMemory() {
  for (std::atomic<uint8_t*>& k : kept)
    if (uint8_t* bytes = k.exchange(nullptr, std::memory_order_acquire)) return bytes;
  return new uint8_t[TWriteBehindStream::kBatchSize];
}

void KeepBatchMemory(uint8_t* bytes) {
  for (std::atomic<uint8_t*>& k : kept) {
    uint8_t* none = nullptr;
    if (k.compare_exchange_strong(none, bytes, std::memory_order_release)) return;
  }
  delete[] bytes;
}

}  // namespace

TWriteBehindStream::TWriteBehindStream(TStream& target) : target_(target), placed_(target.Position()) {}

TWriteBehindStream::~TWriteBehindStream() {
  try {
    if (writer_) {
      Submit();
    } else {
      WriteBatch(batches_[filling_]);
    }
    StopWriter();
  } catch (...) {  // nothing may leave a destructor; Finish is the place that reports
  }
  for (Batch& batch : batches_)
    if (batch.bytes) KeepBatchMemory(batch.bytes);
}

int32_t TWriteBehindStream::Read(void*, int32_t) { return 0; }

int64_t TWriteBehindStream::Seek(int64_t, SeekOrigin) { return taken_; }

int32_t TWriteBehindStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || Failed()) return 0;
  if (count > kBatchSize) {
    // In one call, as the caller asked, once everything before it is written.
    if (writer_)
      Submit();
    else
      WriteBatch(batches_[filling_]);
    StopWriter();
    if (Failed()) return 0;
    const int32_t n = target_.Write(buffer, count);
    if (n != count) failed_.store(true, std::memory_order_release);
    placed_ += count;
    taken_ += n;
    return n;
  }
  if (batches_[filling_].size > kBatchSize - count) {
    Submit();
    if (Failed()) return 0;
  }
  Batch& batch = batches_[filling_];
  if (!batch.bytes) batch.bytes = TakeBatchMemory();
  std::memcpy(batch.bytes + batch.size, buffer, size_t(count));
  batch.size += count;
  batch.pieces.push_back(count);
  taken_ += count;
  return count;
}

void TWriteBehindStream::Finish() {
  if (writer_)
    Submit();
  else
    WriteBatch(batches_[filling_]);
  StopWriter();
  if (error_) std::rethrow_exception(error_);
  if (Failed()) throw EWriteError(msg::kStreamWrite);
}

void TWriteBehindStream::WriteBatch(Batch& batch) {
  if (batch.size == 0) return;
  if (!Failed()) {
    try {
      if (target_.Write(batch.bytes, batch.size) != batch.size) {
        // Again from the batch's start, one call per piece, so that the
        // target keeps what it would have kept of writes that small.
        bool whole = target_.Seek(placed_, SeekOrigin::Beginning) == placed_;
        const uint8_t* at = batch.bytes;
        for (size_t i = 0; whole && i < batch.pieces.size(); at += batch.pieces[i++])
          whole = target_.Write(at, batch.pieces[i]) == batch.pieces[i];
        if (!whole) failed_.store(true, std::memory_order_release);
      }
    } catch (...) {
      error_ = std::current_exception();
      failed_.store(true, std::memory_order_release);
    }
  }
  placed_ += batch.size;
  batch.size = 0;
  batch.pieces.clear();
}

void TWriteBehindStream::RunWriter(void* self) noexcept {
  auto& stream = *static_cast<TWriteBehindStream*>(self);
  for (;;) {
    stream.full_->Acquire();
    if (stream.written_ == stream.submitted_.load(std::memory_order_acquire)) return;  // the end
    stream.WriteBatch(stream.batches_[stream.taking_]);
    stream.taking_ = (stream.taking_ + 1) % kBatches;
    ++stream.written_;
    stream.free_->Release();
  }
}

void TWriteBehindStream::Submit() {
  Batch& batch = batches_[filling_];
  if (batch.size == 0) return;
  if (!writer_ && !threadless_) {
    try {
      full_ = std::make_unique<Semaphore>(0);
      free_ = std::make_unique<Semaphore>(kBatches - 1);
      submitted_.store(0, std::memory_order_relaxed);
      written_ = 0;
      taking_ = filling_;
      writer_ = std::make_unique<WorkerThread>(&RunWriter, this);
    } catch (const Exception&) {  // no thread to be had: the batches are written here
      full_.reset();
      free_.reset();
      threadless_ = true;
    }
  }
  if (!writer_) {
    WriteBatch(batch);
    return;
  }
  submitted_.fetch_add(1, std::memory_order_release);
  full_->Release();
  filling_ = (filling_ + 1) % kBatches;
  free_->Acquire();
}

void TWriteBehindStream::StopWriter() {
  if (!writer_) return;
  full_->Release();  // the end, after every batch handed over
  writer_.reset();
  full_.reset();
  free_.reset();
}

}  // namespace sfx
