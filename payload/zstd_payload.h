// The zstd record: its compressed files are one solid zstd stream
// (compression/zstd_stream.h), each file source's FileData holding its
// file's piece, in stream order. Without it a compressed FileData is a PMCS10
// stream; the component stream itself is the same either way (Compress true,
// FileData the piece), and only the first piece starts with zstd's magic, so
// the record is what tells.
//
// Resource: RCDATA (10) named "TFRMFILESZSTD", written by the packing tool
// with "TFRMFILES" for a zstd payload, never for another. Layout (8 bytes,
// integers little-endian):
//
//   offset 0   4 bytes  signature "SFXZ"
//   offset 4   2 bytes  layout version, 1 (a reader refuses any other)
//   offset 6   1 byte   the method of the compressed files: 1, one zstd stream
//   offset 7   1 byte   W: the largest window the stream uses is 2^W bytes,
//                       10 to 25 (a reader refuses a frame that asks for more)
//
// e.g. a 32 MiB window: 53 46 58 5A 01 00 01 19.
//
// The installer that reads it is the zstd stub (the default stub with zstd's
// decoder beside the described one); the default stub ignores the record and
// fails on the first piece with "Wrong file type", as it would on any data
// that is no PMCS10 stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/streams.h"

namespace sfx {

class TZstdExpand;

inline constexpr char kZstdResource[] = "TFRMFILESZSTD";

struct ZstdRecord {
  int windowLog = 25;

  std::vector<uint8_t> Bytes() const;
  // Fails with EReadError "The zstd record is damaged" on anything but a
  // whole record of layout version 1, method 1 and a window log of 10 to 25.
  static ZstdRecord Parse(std::span<const uint8_t> bytes);
};

// The reading of one zstd payload. While an object of this class lives and
// reads one, the file sources being extracted expand their compressed
// FileData as the next pieces of its stream, in stream order.
class TZstdPayload {
 public:
  // The reading of this program's payload: a zstd one when the program has a
  // zstd record, else none (RecordDamaged when the record is damaged).
  TZstdPayload();
  // The reading of a zstd payload with this record.
  explicit TZstdPayload(const ZstdRecord& record);
  ~TZstdPayload();
  TZstdPayload(const TZstdPayload&) = delete;
  TZstdPayload& operator=(const TZstdPayload&) = delete;

  // The reading of a zstd payload that lives now, or null.
  static TZstdPayload* Active();

  // This program's zstd record is there but damaged; nothing is read as zstd.
  bool RecordDamaged() const { return damaged_; }
  // Before and after the reading of this program's payload: fail with
  // EReadError when its zstd record is damaged ("The zstd record is
  // damaged"), and when the stream did not end where its frame says
  // ("Compressed data is damaged").
  void Start() const;
  void Finish() const;
  // Expands the next piece, all of source from its position, into dest
  // (TZstdExpand::ExpandPiece: "Compressed data is damaged" and the like).
  void Expand(TStream& source, TStream& dest);
  // After the reading: no zstd payload was read, or its stream ended where
  // its frame says, or it held no data at all (every compressed file empty).
  bool Complete() const;

 private:
  // Owned; a plain pointer, so that an installer without zstd
  // (zstd_payload_none.cpp) refers to none of it.
  TZstdExpand* expand_ = nullptr;
  bool any_ = false;
  bool damaged_ = false;
};

}  // namespace sfx
