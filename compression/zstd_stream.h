// The solid zstd stream: the compressed files of a payload as one zstd frame
// (RFC 8878), cut at each file's end into pieces, one per file, in stream
// order. The encoder flushes at each file's end, so a piece ends on a block
// boundary and expands to exactly its file; the decoder keeps its window from
// one piece to the next, so a file's matches may reach into the files before
// it, as in a solid archive. The first piece starts with the frame's header
// (zstd's magic 28 B5 2F FD), which declares the window and the sum of the
// files' sizes; the last one ends the frame.
//
// Three files "ab", "" and "ab" give the pieces
//   28 B5 2F FD ... (the header, then a block of "ab"),  (none),  a block
// of "ab" marked as the frame's last; an empty file's piece is empty.
//
// TZstdExpand is the decoder the installer links (built for size); TZstdPack,
// the encoder, is the authoring tool's only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/streams.h"

namespace sfx {

// The window: 32 MiB. It is what the decoder holds in memory while it
// expands (with about 0.4 MiB of its own), and what a file can reach back to.
// Smaller ones cost size on large payloads (with 8 MiB a 57 MB payload packs
// about 5 % larger); the next larger one, 64 MiB, would take the installer's
// private memory past 48 MB.
inline constexpr int kZstdWindowLog = 25;

inline constexpr int kZstdMinLevel = 1;
inline constexpr int kZstdMaxLevel = 22;
inline constexpr int kZstdDefaultLevel = 19;

class TZstdExpand {
 public:
  // A decoder that refuses a frame whose window is larger than 2^windowLog.
  explicit TZstdExpand(int windowLog = kZstdWindowLog);
  ~TZstdExpand();
  TZstdExpand(const TZstdExpand&) = delete;
  TZstdExpand& operator=(const TZstdExpand&) = delete;

  // Expands the next piece, all of source from its position to its end, into
  // dest, which takes the bytes in pieces of at most 128 KiB. Fails with
  // EReadError "Compressed data is damaged" when zstd finds the data
  // damaged, when the piece does not end where a block ends, or when a piece
  // follows the end of the frame; with EWriteError when dest takes less than
  // asked; with Exception "Out of memory..." when the window cannot be had.
  // What was expanded before a failure stays written.
  void ExpandPiece(TStream& source, TStream& dest);

  // The frame's end has been read (its last piece).
  bool Ended() const { return ended_; }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ended_ = false;
};

// Writes the pieces of one solid stream.
class TZstdPack {
 public:
  // level: kZstdMinLevel..kZstdMaxLevel; totalSize: the bytes of all the
  // files that go into the stream together (the frame declares it, and the
  // encoder fails when they add up to another sum). It codes on the calling
  // thread: zstd's own workers would each load the window afresh at every
  // file's end, which costs more than they gain on a payload of many files.
  TZstdPack(int level, uint64_t totalSize);
  ~TZstdPack();
  TZstdPack(const TZstdPack&) = delete;
  TZstdPack& operator=(const TZstdPack&) = delete;

  // Codes the next bytes of the current file, appending to out what the
  // encoder has ready.
  void Add(const void* data, size_t size, std::vector<uint8_t>& out);
  // Ends the current file's piece, appending the rest of it to out; last:
  // the piece of the stream's last file, which ends the frame. Fails
  // (Exception "zstd: ...") when the files did not add up to totalSize.
  void EndPiece(bool last, std::vector<uint8_t>& out);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace sfx
