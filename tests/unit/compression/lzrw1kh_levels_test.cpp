// The higher compression levels: every level's blocks expand, through the
// plain reference expander and the fast one, to exactly the input; none is
// larger than level 1's; level 1 is CompressBlock byte for byte; and the
// search pays off where there is something to find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "compression/lzrw1kh_levels.h"
#include "tests/support/codec_test_support.h"
#include "tests/support/lzrw1kh_reference.h"

namespace sfx::testing {
namespace {

class Lzrw1khLevels : public CodecTest {
 protected:
  // Codes the block at every level and checks each result; returns the lengths by level.
  std::vector<size_t> CheckEveryLevel(const Bytes& input, const std::string& what) {
    const auto n = uint16_t(input.size());
    Bytes first(n + CompressSlack);
    first.resize(CompressBlock(input.data(), first.data(), n));
    std::vector<size_t> lengths(MaxCompressionLevel + 1);
    for (int level = MinCompressionLevel; level <= MaxCompressionLevel; ++level) {
      SCOPED_TRACE(what + ", " + std::to_string(n) + " bytes, level " + std::to_string(level));
      Bytes out(n + CompressSlack, 0xEE);
      out.resize(coders_[size_t(level)]->Compress(input.data(), out.data(), n));
      lengths[size_t(level)] = out.size();
      EXPECT_LE(out.size(), first.size()) << "larger than level 1";
      if (level == 1) {
        EXPECT_EQ(out, first);
      }
      Bytes plain(BlockBufferSize);
      const auto expanded = reference::DecompressBlock(out.data(), plain.data(), uint16_t(out.size()));
      EXPECT_TRUE(expanded.has_value()) << "the reference expander refuses it: " << ToHex(out);
      plain.resize(expanded.value_or(0));
      EXPECT_EQ(plain, input) << "reference expansion";
      Bytes fast(BlockBufferSize);
      fast.resize(DecompressBlock(out.data(), fast.data(), uint16_t(out.size())));
      EXPECT_EQ(fast, input) << "fast expansion";
    }
    return lengths;
  }

  std::vector<std::unique_ptr<TLevelCoder>> coders_ = [] {
    std::vector<std::unique_ptr<TLevelCoder>> coders;
    for (int level = 0; level <= MaxCompressionLevel; ++level) coders.push_back(std::make_unique<TLevelCoder>(level));
    return coders;
  }();
};

TEST_F(Lzrw1khLevels, EveryLevelRoundTripsAndIsNeverLargerThanLevelOne) {
  struct Row {
    const char* what;
    Bytes input;
  };
  std::vector<Row> rows = {
      {"empty", {}},
      {"one byte", Hex("61")},
      {"15 a", Repeat("a", 15)},
      {"16 a", Repeat("a", 16)},
      {"4096 a", Repeat("a", 4096)},
      {"4100 a", Repeat("a", 4100)},
      {"10000 a", Repeat("a", 10000)},
      {"full block of zeros", Bytes(BlockBufferSize, 0)},
      {"abc x 10", Repeat("abc", 10)},
      {"ab x 16384 then xyz x 5", Concat(Repeat("ab", 16384), Repeat("xyz", 5))},
      {"random", RandomBytes(BlockBufferSize, 7)},
  };
  uint32_t seed = 100;
  for (const size_t n : {size_t(5), size_t(19), size_t(100), size_t(4097), size_t(20000), size_t(BlockBufferSize)}) {
    for (int variant = 0; variant < 3; ++variant) rows.push_back({"structured", StructuredBytes(n, seed++)});
    Bytes sparse = RandomBytes(n, seed++);
    for (auto& b : sparse) b &= 0x03;
    rows.push_back({"two-bit alphabet", sparse});
  }
  for (const Row& row : rows) CheckEveryLevel(row.input, row.what);
}

// Text with repeats beyond the one candidate level 1 sees: each level finds
// at least as much as the one below it, and the highest clearly more than level 1.
TEST_F(Lzrw1khLevels, DeeperSearchGivesSmallerBlocks) {
  const std::vector<size_t> lengths = CheckEveryLevel(StructuredBytes(BlockBufferSize, 42), "structured");
  EXPECT_LT(lengths[MaxCompressionLevel] * 100, lengths[1] * 95) << lengths[MaxCompressionLevel] << " against " << lengths[1];
  for (int level = 3; level <= MaxCompressionLevel; ++level)
    EXPECT_LE(lengths[size_t(level)], lengths[size_t(level) - 1] + lengths[1] / 100) << "level " << level;
}

// Every block of the benchmark corpus, when SFX_CODEC_CORPUS names its folder.
TEST_F(Lzrw1khLevels, RoundTripsTheCorpus) {
  const char* folder = std::getenv("SFX_CODEC_CORPUS");
  if (folder == nullptr || !std::filesystem::is_directory(folder)) GTEST_SKIP() << "SFX_CODEC_CORPUS not set";
  size_t blocks = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || blocks > 400) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const Bytes content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at < content.size() && at < 4 * size_t(BlockBufferSize); at += BlockBufferSize, ++blocks) {
      const size_t n = std::min<size_t>(BlockBufferSize, content.size() - at);
      CheckEveryLevel(Bytes(content.data() + at, content.data() + at + n), entry.path().string());
    }
  }
  EXPECT_GT(blocks, 0u);
}

}  // namespace
}  // namespace sfx::testing
