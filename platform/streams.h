// Byte streams: the abstract TStream and its memory, file and resource streams.
//
// Failure model: Read and Write may move fewer bytes than asked and never
// throw for a short transfer; ReadBuffer and WriteBuffer move exactly the
// count or throw EReadError "Stream read error" / EWriteError "Stream write
// error". Counts are signed 32-bit, positions 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/os.h"

namespace sfx {

enum class SeekOrigin { Beginning = 0, Current = 1, End = 2 };

class TStream : public TObject {
 public:
  // Plain transfers: return how many bytes were moved, possibly fewer than count.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position and returns the new one.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::Beginning); }
  // Seek to the end, then back.
  int64_t Size();
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);

  // Copies count bytes from source's position, in pieces of at most 61,440
  // bytes, each read exactly then written exactly. count = 0 copies the whole
  // source from position 0. Returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // For a stream that is a view of bytes in memory (TCustomMemoryStream): all
  // Size() of them, in place, valid for the stream's life, so that a reader
  // may take them without a copy. Null for every other stream, whose bytes
  // are only to be had through Read.
  virtual const uint8_t* HeldBytes() const { return nullptr; }

  static constexpr int32_t kCopyPiece = 61440;
};

// A read-only stream over bytes in memory that it does not own; they must
// outlive it. Writes move nothing. Its bytes are to be had in place
// (HeldBytes): a class derived from it that changes Read must override
// HeldBytes to return null.
class TCustomMemoryStream : public TStream {
 public:
  TCustomMemoryStream(const uint8_t* data, int32_t size) { SetPointer(data, size); }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  const uint8_t* HeldBytes() const override { return data_; }

  const uint8_t* Memory() const { return data_; }

 protected:
  TCustomMemoryStream() = default;
  // The bytes viewed, from position 0.
  void SetPointer(const uint8_t* data, int32_t size);

 private:
  const uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
};

// A stream over a block of memory that this object owns. The capacity grows
// in multiples of 8192 bytes.
class TMemoryStream : public TStream {
 public:
  ~TMemoryStream() override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  // Makes the stream size bytes long; the former contents are discarded
  // (the new bytes are zero) and the position goes back to 0.
  // Fails with EStreamError "Out of memory while expanding memory stream".
  void SetSize(int64_t size) override;
  void Clear();

  const uint8_t* Memory() const { return data_; }
  uint8_t* Memory() { return data_; }
  int32_t DataSize() const { return size_; }
  int32_t Capacity() const { return capacity_; }

  static constexpr int32_t kCapacityStep = 8192;

 private:
  void Reserve(int64_t capacity);

  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t position_ = 0;
};

// Open modes of TFileStream.
enum : uint32_t { fmOpenRead = 0, fmOpenWrite = 1 };

// A stream over an existing file, opened without sharing. Fails with
// EFOpenError "Cannot open file %s" naming the path. A failed system read or
// write counts as 0 bytes moved.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, uint32_t mode);
  ~TFileStream() override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
  os::FileHandle handle_;
};

// A read-only stream over an RCDATA resource of the program's own module,
// where the module holds it. Fails with EResNotFound "Resource %s not found".
// Writes move nothing.
class TResourceStream : public TCustomMemoryStream {
 public:
  explicit TResourceStream(const std::string& name);
};

}  // namespace sfx
