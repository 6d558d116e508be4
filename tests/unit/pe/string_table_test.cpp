// String table blocks, as the resource compiler lays them out.
#include "tools/pe/string_table.h"

#include <gtest/gtest.h>

#include "tests/unit/pe/pe_formats_support.h"

namespace sfx::pe {
namespace {

// Builds string-table blocks from a map of ids and texts, compares them with the resource
// compiler's bytes, and parses them back. A block covers sixteen ids and is numbered id / 16 + 1,
// so ids 1 and 3 share block 1 and 17 goes to block 2.
const std::map<uint16_t, std::u16string> kStrings = {{1, u"first"}, {3, u"third"}, {17, u"block two"}};

TEST(StringTable, BlocksAreWhatTheResourceCompilerMakes) {
  const auto first = testing::CompilerResource(ResourceId::FromId(kRtString), ResourceId::FromId(1));
  const auto second = testing::CompilerResource(ResourceId::FromId(kRtString), ResourceId::FromId(2));
  if (!first || !second) GTEST_SKIP() << "no mingw-w64 resource compiler";
  const auto blocks = BuildStringBlocks(kStrings);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.at(1), *first);
  EXPECT_EQ(blocks.at(2), *second);
  std::map<uint16_t, std::u16string> read = ParseStringBlock(1, *first);
  read.merge(ParseStringBlock(2, *second));
  EXPECT_EQ(read, kStrings);
}

TEST(StringTable, ShortenedBlocksAreRefused) {
  const std::vector<uint8_t> block = BuildStringBlocks(kStrings).at(1);
  // Stopping below block.size() leaves the complete block out, since that one must parse.
  for (size_t n = 0; n < block.size(); ++n)
    EXPECT_THROW(ParseStringBlock(1, std::span(block).first(n)), PeError) << n;
}

}  // namespace
}  // namespace sfx::pe
