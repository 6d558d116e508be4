// The checksum record: what each carried file must be once extracted, kept
// beside the payload so that a damaged installer is caught before its
// Setup.exe runs. The payload's own format is untouched; an installer
// without the record is read exactly as before.
//
// Resource: RCDATA (10) named "TFRMFILESCRC", written by the packing tool
// whenever it writes "TFRMFILES". Layout, integers little-endian:
//
//   offset 0    4 bytes  signature "SFXC"
//   offset 4    2 bytes  version, 1 (a reader refuses any other)
//   offset 6    2 bytes  0 (reserved; a reader refuses any other value)
//   offset 8    4 bytes  size of the resource "TFORM1" in bytes
//   offset 12   4 bytes  CRC-32 of "TFORM1"
//   offset 16   4 bytes  size of the resource "TFRMFILES" in bytes
//   offset 20   4 bytes  CRC-32 of "TFRMFILES"
//   offset 24   4 bytes  N: the number of carried files
//   offset 28   12 N     one entry per carried file, in stream order:
//                          4 bytes  extracted size in bytes
//                          4 bytes  CRC-32 of the extracted bytes
//                          4 bytes  CRC-32 of its ExtractedFileName, the bytes
//                                   as the payload stores them
//   offset 28 + 12 N     4 bytes  CRC-32 of all the bytes before it
//
// The stub checks what it writes: each file's bytes and name as it is
// written, and the payload as a whole only when reading it fails (to tell
// damage from a file that cannot be written). The tools check all of it.
//
// CRC-32 is the one of zip, PNG and NSIS: polynomial 0xEDB88320 (reflected),
// initial value and final XOR 0xFFFFFFFF; "123456789" gives 0xCBF43926. It
// catches damage (every burst up to 32 bits, any odd number of flipped
// bits), not tampering: that is what a signature on the executable is for.
//
// A payload of one empty file extracted as "a" holds, after the header's
// first 24 bytes,
//   01 00 00 00  00 00 00 00  00 00 00 00  43 BE B7 E8  <crc of the 40 bytes before>
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace sfx {

inline constexpr char kChecksumResource[] = "TFRMFILESCRC";

// CRC-32 of size bytes, continuing from crc (0 to start). On x86 processors
// with carry-less multiplication it folds 64 bytes at a time; elsewhere, and
// for short inputs, it is Crc32Portable, eight table look-ups per 8 bytes.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);
uint32_t Crc32Portable(const void* data, size_t size, uint32_t crc = 0);

struct FileChecksum {
  uint32_t size = 0;
  uint32_t crc = 0;
  bool operator==(const FileChecksum&) const = default;
};

struct CarriedChecksum {
  uint32_t size = 0;
  uint32_t crc = 0;
  uint32_t nameCrc = 0;  // of its ExtractedFileName
  bool operator==(const CarriedChecksum&) const = default;
};

struct ChecksumRecord {
  FileChecksum form;     // "TFORM1"
  FileChecksum payload;  // "TFRMFILES"
  std::vector<CarriedChecksum> files;

  std::vector<uint8_t> Bytes() const;
  // Fails with EReadError "The checksum record is damaged" on anything but a
  // whole record of version 1 whose own checksum matches.
  static ChecksumRecord Parse(const uint8_t* data, size_t size);
};

// A write-only stream that passes every byte on to another one, counting
// them and taking their CRC-32 on the way.
class TChecksumStream : public TStream {
 public:
  explicit TChecksumStream(TStream& target) : target_(target) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  FileChecksum Sum() const { return {uint32_t(size_), crc_}; }
  // True once the target took fewer bytes than it was given (a full disk):
  // that failure is the target's, not the data's.
  bool TargetFailed() const { return targetFailed_; }

 private:
  TStream& target_;
  int64_t size_ = 0;
  uint32_t crc_ = 0;
  bool targetFailed_ = false;
};

// The check of one reading of the payload in the stub. While an object of
// this class lives, the file sources being extracted compare each file with
// the next entry of its record, in stream order; one that differs, or whose
// data fails to decode, is deleted, noted here, and ends the reading.
class TPayloadCheck {
 public:
  // The check for this program's payload: empty (no check) when the program
  // has no record. Fails with EReadError when the record is damaged.
  static std::unique_ptr<TPayloadCheck> ForThisProgram();
  explicit TPayloadCheck(ChecksumRecord record);
  ~TPayloadCheck();
  TPayloadCheck(const TPayloadCheck&) = delete;
  TPayloadCheck& operator=(const TPayloadCheck&) = delete;

  // The check that lives now, or null.
  static TPayloadCheck* Active();

  // Compares the file just written and closed at path, its bytes' sum and
  // the name it was given (the file source's CarriedName), with the next
  // entry. One that differs, or whose writing failed on its data (damaged),
  // is deleted, noted, and ends the reading with EReadError.
  void Compare(const std::string& path, const std::string& name, const FileChecksum& sum, bool damaged);

  // The path of the damaged file, once one was found; "" before.
  const std::string& DamagedFile() const { return damagedFile_; }
  // The payload resource matches its size and CRC-32 in the record (one
  // pass over it; asked only when reading fails).
  bool PayloadIntact() const;
  // After the reading: no file was damaged and every entry was used.
  bool PayloadComplete() const;

 private:
  ChecksumRecord record_;
  size_t next_ = 0;
  std::string damagedFile_;
};

}  // namespace sfx
