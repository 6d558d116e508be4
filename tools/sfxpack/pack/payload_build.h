// Building a payload form from a user's files and writing it as a component stream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "payload/checksums.h"

namespace sfx {

class TStream;

struct PackFile {
  std::string path;           // the file on this machine
  std::string extractedName;  // the name in the temporary folder; "" for the name part of path
  std::string storedPath;     // FileName as the payload stores it; "" for path as it is
  bool compress = true;
  int64_t size = -1;  // its size when the caller knows it already; -1: asked of the file system
};

struct PackSettings {
  int jobs = 0;           // threads that compress; 0 for one per core, 1 for none beside the writer
  bool progress = false;  // a progress line on stderr, when it is a terminal
  int level = 1;          // the compression level, MinCompressionLevel..MaxCompressionLevel
  // When given: for each file, whether it went into the payload compressed.
  std::vector<bool>* storedCompressed = nullptr;
  // The compressed files as one zstd stream (compression/zstd_stream.h), level
  // then being zstd's, kZstdMinLevel..kZstdMaxLevel. Coded on the writer's
  // thread, one file's piece at a time, in file order.
  bool zstd = false;
};

// The one rule for a file that is to be compressed: it is stored compressed
// only when its compressed form (all of the stream FileData would hold) is
// smaller than the file itself, and raw otherwise, whatever the level. So a
// file never takes more room in an installer than its size and the 4 bytes
// of a raw value's head.
inline bool KeepsCompressed(int64_t fileSize, int64_t compressedSize) { return compressedSize < fileSize; }

// The payload form ("TFRMFILES") as a component stream: one file source per
// file, in the order given, named FileSource1, FileSource2, ..., each storing
// its file raw or compressed (a file to compress goes raw where
// KeepsCompressed says so; in a zstd payload it stays in the stream). The
// bytes depend on the level and the method alone of the settings (level 1:
// the file source's own compression, byte for byte). Fails when a file
// cannot be read.
//
// Written into `out` from start to end as it is made, in pieces of any size:
// the payload is never held whole. Returns what the checksum record says of
// each file, in the order given: its size, the CRC-32 of the bytes read from
// it (which the installer extracts) and of its extracted name as stored.
// `written`, when given, is called once all of the stream is in `out`,
// before what was used to make it is freed.
std::vector<CarriedChecksum> WritePayload(const std::vector<PackFile>& files, const PackSettings& settings,
                                          TStream& out, const std::function<void()>& written = {});
// The same stream in memory.
std::vector<uint8_t> WritePayload(const std::vector<PackFile>& files, const PackSettings& settings = {});

}  // namespace sfx
