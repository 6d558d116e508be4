// TStream and its memory, file and resource streams.
#include "platform/streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/exceptions.h"
#include "platform/messages.h"

namespace sfx {

// ---------------------------------------------------------------- TStream

int64_t TStream::Size() {
  int64_t position = Seek(0, SeekOrigin::Current);
  int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Beginning);
  return size;
}

// Does nothing by default, so a stream that doesn't override it, such as TCustomMemoryStream,
// ignores the call without an error.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A count of 0 never reaches Read. Otherwise Read is called once and a short result is not
  // retried; the bytes it did move stay consumed when the exception leaves.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(msg::kStreamRead);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(msg::kStreamWrite);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Size() puts the position back where it found it, here 0, so the loop below starts at the
  // source's first byte. An empty source leaves count at 0 and nothing is copied.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t result = count;
  // The buffer is no larger than the copy needs: 100,000 bytes go as 61,440 and then 38,560, while
  // 500 bytes allocate only 500.
  const int32_t pieceSize = int32_t(std::min<int64_t>(count, kCopyPiece));
  std::unique_ptr<uint8_t[]> piece(new uint8_t[size_t(std::max(pieceSize, 1))]);
  while (count > 0) {
    const int32_t n = int32_t(std::min<int64_t>(count, pieceSize));
    source.ReadBuffer(piece.get(), n);
    WriteBuffer(piece.get(), n);
    count -= n;
  }
  return result;
}

// ---------------------------------------------------------------- streams over memory

namespace {

// Reading and seeking in size bytes at data, from position, as both memory streams do.
int32_t ReadMemory(const uint8_t* data, int32_t size, int32_t& position, void* buffer, int32_t count) {
  // SeekMemory lets the position lie past the end; this test keeps size - position positive for
  // the lines below. With size 10, position 8 and count 5, 2 bytes are moved.
  if (count <= 0 || position >= size) return 0;
  const int32_t n = std::min(count, size - position);
  std::memcpy(buffer, data + position, size_t(n));
  position += n;
  return n;
}

int32_t SeekMemory(int32_t size, int32_t& position, int64_t offset, SeekOrigin origin) {
  const int64_t base = origin == SeekOrigin::Beginning ? 0 : origin == SeekOrigin::Current ? position : size;
  // A target before the start becomes 0, but one past the end is kept: with size 100, offset -120
  // from End gives 0 and offset 20 gives 120.
  position = int32_t(std::clamp<int64_t>(base + offset, 0, INT32_MAX));
  return position;
}

}  // namespace

// ---------------------------------------------------------------- TCustomMemoryStream

void TCustomMemoryStream::SetPointer(const uint8_t* data, int32_t size) {
  data_ = data;
  size_ = size;
  position_ = 0;
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
  return ReadMemory(data_, size_, position_, buffer, count);
}

int32_t TCustomMemoryStream::Write(const void*, int32_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  return SeekMemory(size_, position_, offset, origin);
}

// ---------------------------------------------------------------- TMemoryStream

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::Reserve(int64_t capacity) {
  if (capacity <= capacity_) return;
  // Rounds up to a whole step, 8193 becoming 16384. The sum is 64-bit, so a request near INT32_MAX
  // rounds to 2^31 and is refused instead of wrapping.
  int64_t rounded = (capacity + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
  if (rounded > INT32_MAX) throw EStreamError(msg::kMemoryStreamOutOfMemory);
  // The result goes to a separate pointer because a failed realloc leaves the old block allocated;
  // data_ must still own it then.
  void* grown = std::realloc(data_, size_t(rounded));
  if (!grown) throw EStreamError(msg::kMemoryStreamOutOfMemory);
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = int32_t(rounded);
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0 || size > INT32_MAX) throw EStreamError(msg::kMemoryStreamOutOfMemory);
  // Clearing first means that a failing Reserve leaves an empty stream. The block is kept, so its
  // old bytes have to be zeroed below.
  Clear();
  Reserve(size);
  if (size > 0) std::memset(data_, 0, size_t(size));
  size_ = int32_t(size);
}

void TMemoryStream::Clear() {
  // Keeps the block and its capacity for the next writes; only the destructor frees it.
  size_ = 0;
  position_ = 0;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  return ReadMemory(data_, size_, position_, buffer, count);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t end = int64_t(position_) + count;
  // With a full capacity of 81920, writing one more byte asks for 102400, which Reserve rounds up
  // to 106496.
  if (end > capacity_) {
    // Grow by a quarter at least, so that a stream filled piece by piece is
    // copied a bounded number of times.
    Reserve(std::max(end, int64_t(capacity_) + capacity_ / 4));
  }
  // A seek past the end leaves a gap that must not show stale memory: with size 10 and position
  // 15, bytes 10 to 14 become zero. This has to follow Reserve, which makes room for the gap.
  if (position_ > size_) std::memset(data_ + size_, 0, size_t(position_ - size_));
  std::memcpy(data_ + position_, buffer, size_t(count));
  position_ = int32_t(end);
  // Overwriting bytes in the middle must not shorten the stream.
  size_ = std::max(size_, position_);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  return SeekMemory(size_, position_, offset, origin);
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& path, uint32_t mode) : path_(path) {
  // Only the two low bits of mode choose the access; 2 opens for both reading and writing.
  const os::FileAccess access = (mode & 3) == fmOpenWrite ? os::FileAccess::Write
                                : (mode & 3) == 2        ? os::FileAccess::ReadWrite
                                                         : os::FileAccess::Read;
  handle_ = os::CreateFile(path, access, os::FileDisposition::OpenExisting);
  if (handle_ == os::kInvalidFile) throw EFOpenError(Format(msg::kFOpen, path));
}

TFileStream::~TFileStream() { os::CloseFile(handle_); }

int32_t TFileStream::Read(void* buffer, int32_t count) {
  return count <= 0 ? 0 : os::ReadFile(handle_, buffer, count);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  return count <= 0 ? 0 : os::WriteFile(handle_, buffer, count);
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  return os::SeekFile(handle_, offset, int(origin));
}

void TFileStream::SetSize(int64_t size) {
  // TruncateFile gets only the handle, so the new end must be set as the file position first.
  Seek(size, SeekOrigin::Beginning);
  if (!os::TruncateFile(handle_)) throw EStreamError(msg::kStreamWrite);
}

// ---------------------------------------------------------------- TResourceStream

TResourceStream::TResourceStream(const std::string& name) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool damaged = false;
  if (!os::FindRcData(name, &data, &size, &damaged)) {
    if (damaged) throw EReadError(Format(msg::kResDamaged, name));
    throw EResNotFound(Format(msg::kResNotFound, name));
  }
  SetPointer(data, int32_t(std::min<uint32_t>(size, INT32_MAX)));
}

}  // namespace sfx
