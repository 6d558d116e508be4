// The higher levels: a match finder over hash chains, an optimal parse by
// cost from the block's end backwards, and the writer of the chosen items.
#include "compression/lzrw1kh_levels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compression/lzrw1kh.h"

namespace sfx {
namespace {

// The encoding's limits (lzrw1kh.h) in the signed arithmetic of the parse.
constexpr int kDistanceLimit = kMaxDistance;
constexpr int kMinCopy = int(kMinMatch);
constexpr int kMaxCopy = int(kMaxMatch);
constexpr int kShortestRun = int(kMinRun);
constexpr int kLongestRun = int(kMaxRun);
// Costs in bits, each with its control bit: the parse minimises their sum,
// which leaves out only the rounding of the last control word.
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kCopyBits = 17;
constexpr uint32_t kRunBits = 33;

constexpr int kHashBits = 15;
constexpr int kNoPosition = -1;

// Candidates looked at per position, by level (index 2..9).
constexpr int kChainDepth[MaxCompressionLevel + 1] = {0, 0, 4, 8, 16, 32, 64, 256, 1024, 1 << 30};

uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

// The working memory of one block; level 1 needs only its own table.
struct TLevelCoder::Work {
  explicit Work(bool search) {
    if (!search) return;
    head.resize(size_t(1) << kHashBits);
    previous.resize(BlockBufferSize);
    longest.resize(BlockBufferSize);
    distance.resize(BlockBufferSize);
    run.resize(BlockBufferSize + 1);
    cost.resize(BlockBufferSize + 1);
    step.resize(BlockBufferSize);
    kind.resize(BlockBufferSize);
  }
  std::vector<int32_t> head;
  std::vector<int32_t> previous;
  std::vector<uint8_t> longest;    // 0, or 3..18
  std::vector<uint16_t> distance;  // of the longest copy
  std::vector<uint16_t> run;       // equal bytes from here, at most kLongestRun
  std::vector<uint32_t> cost;
  std::vector<uint16_t> step;  // length of the item chosen here
  std::vector<uint8_t> kind;   // 0 literal, 1 copy, 2 run
  std::vector<uint8_t> first = std::vector<uint8_t>(BlockBufferSize + CompressSlack);
  std::vector<int16_t> table = std::vector<int16_t>(MatchHashTableEntries);
};

TLevelCoder::TLevelCoder(int level)
    : level_(std::clamp(level, MinCompressionLevel, MaxCompressionLevel)), work_(new Work(level_ > 1)) {}

TLevelCoder::~TLevelCoder() = default;

uint16_t TLevelCoder::Compress(const uint8_t* source, uint8_t* dest, uint16_t n) {
  Work& w = *work_;
  if (level_ == 1) return CompressBlock(source, dest, n, w.table.data());
  const uint16_t firstLength = CompressBlock(source, w.first.data(), n, w.table.data());
  if (firstLength <= 4) {
    std::memcpy(dest, w.first.data(), firstLength);
    return firstLength;
  }

  // The longest copy at every position, through the chains of earlier
  // positions with the same hash; the nearest of equal length is kept.
  std::fill(w.head.begin(), w.head.end(), kNoPosition);
  const int depth = kChainDepth[level_];
  for (int i = 0; i < n; ++i) {
    w.longest[size_t(i)] = 0;
    if (i + kMinCopy > n) continue;
    const uint32_t h = Hash3(source + i);
    const int limit = std::min<int>(kMaxCopy, n - i);
    int best = 0, bestDistance = 0, left = depth;
    for (int j = w.head[h]; j != kNoPosition && i - j <= kDistanceLimit && left-- > 0; j = w.previous[size_t(j)]) {
      if (source[j + best] != source[i + best] && best > 0) continue;
      int length = 0;
      while (length < limit && source[j + length] == source[i + length]) ++length;
      if (length > best) {
        best = length;
        bestDistance = i - j;
        if (best == limit) break;
      }
    }
    if (best >= kMinCopy) {
      w.longest[size_t(i)] = uint8_t(best);
      w.distance[size_t(i)] = uint16_t(bestDistance);
    }
    w.previous[size_t(i)] = w.head[h];
    w.head[h] = i;
  }
  w.run[n] = 0;
  for (int i = n - 1; i >= 0; --i)
    w.run[size_t(i)] = uint16_t(i + 1 < n && source[i + 1] == source[i] ? std::min(w.run[size_t(i) + 1] + 1, kLongestRun) : 1);

  // The cheapest encoding of every suffix. Longer items win ties: fewer
  // items expand faster.
  w.cost[n] = 0;
  for (int i = n - 1; i >= 0; --i) {
    uint32_t best = kLiteralBits + w.cost[size_t(i) + 1];
    uint16_t bestStep = 1;
    uint8_t bestKind = 0;
    const int run = w.run[size_t(i)];
    if (run >= kShortestRun) {
      // The whole run, or a little less of it so that what follows starts
      // better; the cost of a run does not depend on its length.
      const auto tryRun = [&](int length) {
        const uint32_t c = kRunBits + w.cost[size_t(i + length)];
        if (c < best || (c == best && length > bestStep)) {
          best = c;
          bestStep = uint16_t(length);
          bestKind = 2;
        }
      };
      for (int length = run; length >= std::max(kShortestRun, run - kMaxCopy); --length) tryRun(length);
      for (int length = std::min(run - kMaxCopy - 1, kShortestRun + kMaxCopy); length >= kShortestRun; --length) tryRun(length);
    }
    for (int length = w.longest[size_t(i)]; length >= kMinCopy; --length) {
      const uint32_t c = kCopyBits + w.cost[size_t(i + length)];
      if (c < best || (c == best && length > bestStep)) {
        best = c;
        bestStep = uint16_t(length);
        bestKind = 1;
      }
    }
    w.cost[size_t(i)] = best;
    w.step[size_t(i)] = bestStep;
    w.kind[size_t(i)] = bestKind;
  }

  // The items, framed as CompressBlock frames them; the stored form once the
  // output passes n bytes.
  dest[0] = kCompressedFlag;
  int x = 0, y = 3, z = 1, k = 0;
  uint32_t control = 0;
  while (x < n && y <= n) {
    if (k == 16) {
      dest[z] = uint8_t(control >> 8);
      dest[z + 1] = uint8_t(control);
      z = y;
      y += 2;
      k = 0;
      control = 0;
    }
    const int length = w.step[size_t(x)];
    switch (w.kind[size_t(x)]) {
      case 0:
        dest[y++] = source[x];
        control <<= 1;
        break;
      case 1: {
        const uint32_t word = uint32_t(w.distance[size_t(x)]) << 4 | uint32_t(length - kMinCopy);
        dest[y++] = uint8_t(word >> 8);
        dest[y++] = uint8_t(word);
        control = control << 1 | 1;
        break;
      }
      default:
        dest[y++] = 0;
        dest[y++] = uint8_t((length - kShortestRun) >> 8);
        dest[y++] = uint8_t(length - kShortestRun);
        dest[y++] = source[x];
        control = control << 1 | 1;
        break;
    }
    x += length;
    ++k;
  }
  control <<= 16 - k;
  dest[z] = uint8_t(control >> 8);
  dest[z + 1] = uint8_t(control);
  const uint16_t length = x >= n && y <= n ? uint16_t(y) : uint16_t(n + 1);
  if (length >= firstLength) {
    std::memcpy(dest, w.first.data(), firstLength);
    return firstLength;
  }
  return length;
}

}  // namespace sfx
