// TCompressStream: writes and reads the "PMCS10" compressed stream, a framing
// of LZRW1KH blocks (see lzrw1kh.h).
//
// Format (integers little-endian):
//
//   offset 0   6 bytes  "PMCS10"
//   offset 6   4 bytes  total: signed, the bytes of chunk records that follow
//   offset 10           chunk records, one per block, in the order of the data:
//                         4 bytes  chunk length L, 1 to 32784
//                         L bytes  one encoded block
//
// The expanded size is stored nowhere: it is the sum of the blocks' sizes.
// The three bytes "abc" are written as
//
//   50 4D 43 53 31 30  08 00 00 00  04 00 00 00  80 61 62 63
//
// and an empty input as the signature and a total of 0.
//
// Usage, one object per operation:
//
//   TCompressStream packer;
//   packer.CompressData(file, value, int32_t(file.Size()));
//   ...
//   TCompressStream unpacker;
//   unpacker.DecompressData(value, target);
//
// Failures are exceptions, and neither operation catches any; what was
// written before a failure stays written.
#pragma once

#include <cstdint>

#include "platform/object.h"
#include "platform/streams.h"

namespace sfx {

class TCompressStream : public TObject {
 public:
  TCompressStream();

  // Reads count bytes from source's position and writes their compressed
  // stream at dest's position, leaving dest after the last chunk record.
  // Each piece that one plain Read of BlockBufferSize bytes delivers becomes
  // one block: a file gives full blocks and a shorter last one, a source that
  // delivers less gives smaller blocks. Stops early when the source delivers
  // nothing, so a count larger than the source writes only what it holds.
  // The total is written back at the end, so dest's position must be
  // settable. Needs the codec's table (AllocateMatchTable).
  // Fails with EWriteError "Stream write error" when dest takes less than
  // asked (the total then stays 0), and with Exception "Compressed data too
  // large..." before the total would pass 2^31 - 1.
  void CompressData(TStream& source, TStream& dest, int32_t count);

  // Expands the compressed stream at source's position into dest at its
  // position, block by block, until the total is used up; bytes after the
  // last chunk record are left unread. The chunks of a source that holds its
  // bytes in memory (HeldBytes) are expanded where they lie, not copied.
  // Fails with:
  //   Exception   "Wrong file type"  the signature differs; nothing written.
  //   EReadError  "Stream read error"  the source ends early.
  //   EReadError  "Compressed data is damaged..."  a chunk length above
  //               32784 (refused before it is read) or a damaged block.
  //   EWriteError "Stream write error"  dest takes less than asked.
  // Blocks expanded before the failure stay written in dest.
  void DecompressData(TStream& source, TStream& dest);

  static constexpr int kSignatureSize = 6;
  uint8_t Signature[kSignatureSize];

  // The framing by itself, for a writer that codes the blocks elsewhere
  // (CompressBlock) and frames them as CompressData would: the head is the
  // signature and the total, each chunk record starts with its length.
  static constexpr int kHeadSize = kSignatureSize + 4;
  static constexpr int kChunkHeadSize = 4;
  static void WriteHead(uint8_t out[kHeadSize], uint32_t total);
  static void WriteChunkHead(uint8_t out[kChunkHeadSize], uint32_t length);
  static uint32_t ReadChunkHead(const uint8_t in[kChunkHeadSize]);
};

}  // namespace sfx
