// Higher compression levels for LZRW1KH: smaller blocks in the same format.
//
// Level 1 is CompressBlock itself, byte for byte. Levels 2 to 9 search the
// whole 4095-byte window through hash chains (deeper at each level; level 9
// follows every chain to its end) and choose the items of a block by
// optimal parsing: the fewest encoded bits from every position to the block's
// end, over literals, copies of every length 3..18 and runs. They write the
// blocks DecompressBlock reads, with the same two forms and the same limits
// (copies of distance 1..4095, runs of 16..4095), and a block is never
// larger than level 1 makes it: where level 1's is as small or smaller,
// that one is given. The output of each level is fixed byte for byte.
#pragma once

#include <cstdint>
#include <memory>

namespace sfx {

inline constexpr int MinCompressionLevel = 1;
inline constexpr int MaxCompressionLevel = 9;

// One coder per thread: it owns the working memory of one block (about
// 700 KB from level 2 on; level 1 takes only its 8 KB match table),
// allocated once.
class TLevelCoder {
 public:
  // level: MinCompressionLevel..MaxCompressionLevel (clamped).
  explicit TLevelCoder(int level);
  ~TLevelCoder();
  TLevelCoder(const TLevelCoder&) = delete;
  TLevelCoder& operator=(const TLevelCoder&) = delete;

  int Level() const { return level_; }
  // CompressBlock's contract (source n bytes, dest n + CompressSlack bytes,
  // not overlapping; returns the encoded length, 1 to n + 1), at this level.
  uint16_t Compress(const uint8_t* source, uint8_t* dest, uint16_t n);

 private:
  struct Work;
  int level_;
  std::unique_ptr<Work> work_;
};

}  // namespace sfx
