// The LZRW1KH block codec: exact encodings, the reference coder, hostile blocks, the table's life.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compression/lzrw1kh.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "tests/support/codec_test_support.h"
#include "tests/support/lzrw1kh_reference.h"

namespace sfx::testing {
namespace {

Bytes Compress(const Bytes& input) {
  Bytes dest(input.size() + CompressSlack);
  dest.resize(CompressBlock(input.data(), dest.data(), uint16_t(input.size())));
  return dest;
}

Bytes CompressReference(const Bytes& input) {
  Bytes dest(input.size() + CompressSlack);
  dest.resize(reference::CompressBlock(input.data(), dest.data(), uint16_t(input.size())));
  return dest;
}

// The expander, the one that 32-bit x86 takes without SSE2, and the one
// that a processor takes without what the expander's own build for newer
// ones needs: every test of expansion that is not about exact encodings runs
// all three.
using Expander = uint16_t (*)(const uint8_t* source, uint8_t* dest, uint16_t length);
struct NamedExpander {
  const char* name;
  Expander expand;
};
const NamedExpander kExpanders[] = {{"DecompressBlock", &DecompressBlock},
                                    {"DecompressBlockNarrow", &DecompressBlockNarrow},
                                    {"DecompressBlockPlain", &DecompressBlockPlain}};

Bytes Expand(const Bytes& block, Expander expand = &DecompressBlock) {
  Bytes out(BlockBufferSize);
  out.resize(expand(block.data(), out.data(), uint16_t(block.size())));
  return out;
}

// The items of a well-formed compressed block in order: L literal, C copy, R run.
std::string ItemKinds(const Bytes& block) {
  std::string kinds;
  size_t x = 3;
  uint32_t control = uint32_t(block[1]) << 8 | block[2];
  for (int k = 16; x < block.size(); --k, control <<= 1) {
    if (k == 0) {
      control = uint32_t(block[x]) << 8 | block[x + 1];
      x += 2;
      k = 16;
    }
    if ((control & 0x8000) == 0) {
      kinds += 'L';
      x += 1;
    } else if (block[x] == 0 && block[x + 1] < 0x10) {
      kinds += 'R';
      x += 4;
    } else {
      kinds += 'C';
      x += 2;
    }
  }
  return kinds;
}

// ---------------------------------------------------------------- exact encodings

using Lzrw1khBlock = CodecTest;

struct EncodingCase {
  const char* name;
  Bytes input;
  Bytes encoded;
};

Bytes Letters(char first, char last) {
  Bytes out;
  for (char ch = first; ch <= last; ++ch) out.push_back(uint8_t(ch));
  return out;
}

Bytes Group(const std::string& control, const Bytes& items) { return Concat(Hex("40" + control), items); }

std::vector<EncodingCase> EncodingCases() {
  const Bytes ao = Letters('a', 'o');
  const Bytes ap = Letters('a', 'p');
  Bytes zeroRuns = Hex("40 FF 80");
  for (int i = 0; i < 8; ++i) zeroRuns = Concat(zeroRuns, Hex("00 0F EF 00"));
  zeroRuns = Concat(zeroRuns, Hex("00 00 07 00"));
  return {
      {"empty", {}, Hex("80")},
      {"one byte", Hex("61"), Hex("80 61")},
      {"two bytes", Hex("61 62"), Hex("80 61 62")},
      {"three bytes", Hex("61 62 63"), Hex("80 61 62 63")},
      {"5 a: compressed would take 6", Repeat("a", 5), Hex("80 61 61 61 61 61")},
      {"6 a: compressed form of exactly n", Repeat("a", 6), Hex("40 40 00 61 00 12")},
      {"15 a: self-overlapping copy", Repeat("a", 15), Hex("40 40 00 61 00 1B")},
      {"16 a: shortest run", Repeat("a", 16), Hex("40 80 00 00 00 00 61")},
      {"17 a", Repeat("a", 17), Hex("40 80 00 00 00 01 61")},
      {"4095 a: longest run", Repeat("a", 4095), Hex("40 80 00 00 0F EF 61")},
      {"4096 a: run and literal", Repeat("a", 4096), Hex("40 80 00 00 0F EF 61 61")},
      {"4100 a: runs record nothing", Repeat("a", 4100), Hex("40 A0 00 00 0F EF 61 61 00 11")},
      {"10000 a: three runs", Repeat("a", 10000), Hex("40 E0 00 00 0F EF 61 00 0F EF 61 00 07 02 61")},
      {"32783 zeros", Bytes(32783, 0), zeroRuns},
      {"a..o twice: 16 items, one control word", Concat(ao, ao), Concat(Group("00 01", ao), Hex("00 FC"))},
      {"a..p twice: second control word", Concat(ap, ap), Concat(Concat(Group("00 00", ap), Hex("80 00")), Hex("01 0D"))},
      {"abc x10: the table keeps the last search", Repeat("abc", 10), Hex("40 18 00 61 62 63 00 3F 01 26")},
  };
}

TEST_F(Lzrw1khBlock, EncodesEdgeCasesExactly) {
  for (const EncodingCase& c : EncodingCases()) {
    SCOPED_TRACE(c.name);
    const Bytes encoded = Compress(c.input);
    EXPECT_EQ(ToHex(encoded), ToHex(c.encoded));
    EXPECT_EQ(ToHex(CompressReference(c.input)), ToHex(c.encoded)) << "reference coder";
    EXPECT_EQ(Expand(c.encoded), c.input);
  }
}

TEST_F(Lzrw1khBlock, SignedTableEntriesHideTheLastPositionsOfAFullBlock) {
  // The earlier "xyz" lies at 32768 and later: held as negative entries, it
  // is never offered, so the tail stays 15 literals (3890 bytes, not 3880).
  const Bytes input = Concat(Repeat("ab", 16384), Repeat("xyz", 5));
  ASSERT_EQ(input.size(), BlockBufferSize);
  const Bytes encoded = Compress(input);
  ASSERT_EQ(encoded.size(), 3890u);
  const std::string items = ItemKinds(encoded);
  EXPECT_EQ(items.substr(items.size() - 16), "C" + std::string(15, 'L'));
  EXPECT_EQ(encoded, CompressReference(input));
  EXPECT_EQ(Expand(encoded), input);
}

TEST_F(Lzrw1khBlock, StoresIncompressibleBlocks) {
  for (size_t n : {size_t(4), size_t(100), size_t(BlockBufferSize)}) {
    SCOPED_TRACE(n);
    const Bytes input = RandomBytes(n, 7);
    const Bytes encoded = Compress(input);
    ASSERT_EQ(encoded.size(), n + 1);
    EXPECT_EQ(encoded[0], 0x80);
    EXPECT_EQ(Bytes(encoded.begin() + 1, encoded.end()), input);
    EXPECT_EQ(Expand(encoded), input);
  }
}

TEST_F(Lzrw1khBlock, CompressorWritesOnlyItsOutputArea) {
  // n + 6 bytes are the area; the bytes after it must stay as they were.
  constexpr uint8_t kCanary = 0xA5;
  const std::vector<Bytes> inputs = {{},
                                     RandomBytes(1, 1),
                                     Repeat("a", 5),
                                     RandomBytes(BlockBufferSize, 2),
                                     Concat(Repeat("a", 40), RandomBytes(200, 3)),
                                     Concat(RandomBytes(32000, 4), Bytes(783, 0)),
                                     StructuredBytes(BlockBufferSize, 5)};
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    Bytes dest(input.size() + CompressSlack + 64, kCanary);
    const uint16_t length = CompressBlock(input.data(), dest.data(), uint16_t(input.size()));
    EXPECT_LE(length, input.size() + 1);
    for (size_t i = input.size() + CompressSlack; i < dest.size(); ++i) ASSERT_EQ(dest[i], kCanary) << "offset " << i;
  }
}

TEST_F(Lzrw1khBlock, EachBlockStartsWithAnEmptyTable) {
  // Entries left by a longer block would point past the end of a short one.
  const Bytes longer = StructuredBytes(BlockBufferSize, 11);
  const Bytes shorter(longer.begin(), longer.begin() + 1000);
  const Bytes alone = CompressReference(shorter);
  Compress(longer);
  EXPECT_EQ(Compress(shorter), alone);
}

// ---------------------------------------------------------------- against the reference

void ExpectSameAsReference(const Bytes& input, const std::string& what) {
  const Bytes fast = Compress(input);
  const Bytes plain = CompressReference(input);
  ASSERT_EQ(fast, plain) << what << ", " << input.size() << " bytes: first difference at "
                         << std::distance(fast.begin(), std::mismatch(fast.begin(), fast.end(), plain.begin(), plain.end()).first);
  ASSERT_EQ(Expand(fast), input) << what;
}

TEST_F(Lzrw1khBlock, MatchesReferenceOnRandomAndStructuredBlocks) {
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 17, 18, 19, 20, 33, 100, 4095, 4096, 4097, 20000, 32767, 32768, 32769, 32782, 32783};
  uint32_t seed = 1;
  for (size_t n : sizes) {
    ExpectSameAsReference(RandomBytes(n, seed++), "random");
    for (int variant = 0; variant < 4; ++variant) ExpectSameAsReference(StructuredBytes(n, seed++), "structured");
    // Few distinct bytes: many candidates, many short matches.
    Bytes sparse = RandomBytes(n, seed++);
    for (auto& b : sparse) b &= 0x03;
    ExpectSameAsReference(sparse, "two-bit alphabet");
  }
}

// Every block of the benchmark corpus, when SFX_CODEC_CORPUS names its folder.
TEST_F(Lzrw1khBlock, MatchesReferenceOnCorpus) {
  const char* folder = std::getenv("SFX_CODEC_CORPUS");
  if (folder == nullptr || !std::filesystem::is_directory(folder)) GTEST_SKIP() << "SFX_CODEC_CORPUS not set";
  size_t blocks = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const Bytes content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at < content.size(); at += BlockBufferSize, ++blocks) {
      const size_t n = std::min<size_t>(BlockBufferSize, content.size() - at);
      ExpectSameAsReference(Bytes(content.data() + at, content.data() + at + n), entry.path().string());
    }
  }
  EXPECT_GT(blocks, 0u);
}

// ---------------------------------------------------------------- expansion of unusual and hostile blocks

TEST(Lzrw1khExpand, ExpandsUnusualValidBlocks) {
  struct Case {
    const char* name;
    Bytes block;
    Bytes expanded;
  };
  Bytes fullByRuns = Hex("40 FF 80");
  for (int i = 0; i < 8; ++i) fullByRuns = Concat(fullByRuns, Hex("00 0F EF 62"));
  fullByRuns = Concat(fullByRuns, Hex("00 00 06 62 63"));  // 32760 + 22 + a literal: exactly full
  const Case cases[] = {
      {"nothing", {}, {}},
      {"stored, empty", Hex("80"), {}},
      {"compressed, no items", Hex("40 00 00"), {}},
      {"any flag but 80 is compressed", Hex("00 40 00 61 00 12"), Repeat("a", 6)},
      {"flag FF", Hex("FF 40 00 61 00 12"), Repeat("a", 6)},
      {"longest run field: 4111", Hex("40 80 00 00 0F FF 61"), Repeat("a", 4111)},
      {"unused control bits are not read", Hex("40 7F FF 61"), Repeat("a", 1)},
      {"output exactly full", fullByRuns, Concat(Bytes(32782, 0x62), Hex("63"))},
      {"stored full block", Concat(Hex("80"), Bytes(BlockBufferSize, 0x11)), Bytes(BlockBufferSize, 0x11)},
  };
  for (const NamedExpander& e : kExpanders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << e.name << ": " << c.name);
      EXPECT_EQ(ToHex(Expand(c.block, e.expand)), ToHex(c.expanded));
    }
  }
}

// Each block is malformed in one way. The expander must refuse it and write
// nothing outside its 32783 bytes (run under the host-asan preset to see
// that nothing is read outside the block either).
TEST(Lzrw1khExpand, RefusesHostileBlocks) {
  // Full runs of 4095 bytes behind the given control word.
  auto runs = [](const char* control, int count, const char* tail) {
    Bytes block = Hex(std::string("40 ") + control);
    for (int i = 0; i < count; ++i) block = Concat(block, Hex("00 0F EF 61"));
    return Concat(block, Hex(tail));
  };
  struct Case {
    const char* name;
    Bytes block;
  };
  const Case cases[] = {
      {"compressed flag alone", Hex("40")},
      {"first control word cut", Hex("40 80")},
      {"copy cut after one byte", Hex("40 80 00 10")},
      {"run cut after three bytes", Hex("40 80 00 00 00 05")},
      {"copy before the start", Hex("40 80 00 00 13")},
      {"copy reaching one byte too far back", Hex("40 40 00 61 00 20")},
      {"largest distance with nothing written", Hex("40 80 00 FF F0")},
      {"second control word cut", Concat(Concat(Hex("40 00 00"), Bytes(16, 0x61)), Hex("80"))},
      {"second control word with no item", Concat(Concat(Hex("40 00 00"), Bytes(16, 0x61)), Hex("00 00"))},
      {"runs past the end of the output", runs("FF 80", 9, "")},
      {"literal past the end of the output", runs("FF 80", 8, "00 00 07 61 62")},
      {"copy past the end of the output", runs("FF C0", 8, "00 00 07 61 00 10")},
      {"stored block one byte too long", Concat(Hex("80"), Bytes(BlockBufferSize + 1, 0x11))},
      {"stored block of the largest length", Concat(Hex("80"), Bytes(65534, 0x11))},
  };
  constexpr size_t kGuard = 64;
  constexpr uint8_t kCanary = 0x5A;
  for (const NamedExpander& x : kExpanders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << x.name << ": " << c.name);
      ASSERT_FALSE(reference::DecompressBlock(c.block.data(), Bytes(BlockBufferSize).data(), uint16_t(c.block.size())))
          << "the reference coder accepts this block";
      Bytes area(kGuard + BlockBufferSize + kGuard, kCanary);
      const Bytes block = c.block;  // exactly its length, so that a sanitizer sees any over-read
      try {
        x.expand(block.data(), area.data() + kGuard, uint16_t(block.size()));
        ADD_FAILURE() << "accepted";
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Compressed data is damaged");
      }
      for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(area[i], kCanary) << "written before the output, offset " << i;
        ASSERT_EQ(area[kGuard + BlockBufferSize + i], kCanary) << "written after the output, offset " << i;
      }
    }
  }
}

// The fast expander and the plain one agree on every block: the same bytes
// when both accept it, a refusal from both otherwise.
void ExpectSameExpansion(const Bytes& block) {
  Bytes plain(BlockBufferSize), fast(BlockBufferSize);
  const auto expected = reference::DecompressBlock(block.data(), plain.data(), uint16_t(block.size()));
  for (const NamedExpander& x : kExpanders) {
    SCOPED_TRACE(x.name);
    try {
      const uint16_t n = x.expand(block.data(), fast.data(), uint16_t(block.size()));
      ASSERT_TRUE(expected) << "accepted a block the reference refuses: " << ToHex(block);
      ASSERT_EQ(n, *expected) << ToHex(block);
      ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + n, plain.begin())) << ToHex(block);
    } catch (const EReadError&) {
      ASSERT_FALSE(expected) << "refused a block the reference accepts: " << ToHex(block);
    }
  }
}

// A compressed block built item by item; Flush writes the last control word.
struct Builder {
  Bytes block = Hex("40 00 00");
  size_t control = 1;
  int items = 0;
  uint32_t bits = 0;
  void Item(bool copy, const Bytes& bytes) {
    if (items == 16) {
      Flush();
      control = block.size();
      block.insert(block.end(), 2, 0);
      items = 0;
      bits = 0;
    }
    bits = bits << 1 | (copy ? 1 : 0);
    ++items;
    block.insert(block.end(), bytes.begin(), bytes.end());
  }
  void Literal(uint8_t byte) { Item(false, {byte}); }
  void Copy(uint32_t distance, uint32_t length) {
    const uint32_t word = distance << 4 | (length - 3);
    Item(true, {uint8_t(word >> 8), uint8_t(word)});
  }
  void Run(uint32_t length, uint8_t byte) {
    const uint32_t field = length - 16;
    Item(true, {0x00, uint8_t(field >> 8), uint8_t(field), byte});
  }
  void Flush() {
    const uint32_t word = bits << (16 - items);
    block[control] = uint8_t(word >> 8);
    block[control + 1] = uint8_t(word);
  }
};

// Blocks of literals and copies built item by item: a copy of every length
// (3 to 18) at every distance up to 40 and at the largest ones, placed near
// the start of the output and past its first 4095 bytes, with the fast
// expander's whole groups and its careful tail. Each must expand as the
// plain expander does.
TEST(Lzrw1khExpand, ExpandsEveryCopyLengthAtShortAndLongDistances) {
  std::vector<uint32_t> distances;
  for (uint32_t d = 1; d <= 40; ++d) distances.push_back(d);
  for (uint32_t d : {4000u, 4094u, 4095u}) distances.push_back(d);
  auto between = [](uint32_t length, uint32_t distance) { return size_t((length + distance) % 3); };
  size_t copiesOut = 0;  // what the copies and the literals between them expand to
  for (uint32_t length = 3; length <= 18; ++length)
    for (uint32_t distance : distances) copiesOut += length + between(length, distance);
  // Near the start (the distances checked), past 4095 bytes, and ending
  // exactly at the end of the output area (the careful tail).
  for (const size_t lead : {size_t(40), size_t(4135), size_t(BlockBufferSize - copiesOut)}) {
    std::mt19937 rng{uint32_t(lead)};
    Builder b;
    size_t out = 0;
    auto literals = [&](size_t count) {
      for (size_t i = 0; i < count; ++i, ++out) b.Literal(uint8_t(rng()));
    };
    literals(lead);
    for (uint32_t length = 3; length <= 18; ++length) {
      for (uint32_t distance : distances) {
        if (distance > out) continue;
        b.Copy(distance, length);
        out += length;
        literals(between(length, distance));
      }
    }
    b.Flush();
    SCOPED_TRACE(::testing::Message() << "after " << lead << " literals");
    Bytes plain(BlockBufferSize);
    ASSERT_EQ(reference::DecompressBlock(b.block.data(), plain.data(), uint16_t(b.block.size())), uint16_t(out));
    ExpectSameExpansion(b.block);
  }
}

// Runs inside whole groups: eight that fill all but 400 bytes of the output
// area, then, in the next group, one that leaves too little room for another
// whole group, with copies and literals after it in the same group and in
// the groups that follow.
TEST(Lzrw1khExpand, ARunThatUsesUpTheRoomLeavesTheRestOfItsGroupToTheCarefulSteps) {
  Builder b;
  for (int i = 0; i < 7; ++i) b.Run(4095, uint8_t('a' + i));
  b.Run(BlockBufferSize - 400 - 7 * 4095, 'h');
  for (int i = 0; i < 8; ++i) b.Literal(uint8_t('0' + i));
  b.Literal('x');
  b.Run(100, 'y');
  b.Copy(1, 18);
  for (int i = 0; i < 13; ++i) b.Literal(uint8_t('A' + i));
  for (uint32_t i = 0; i < 48; ++i) b.Copy(2 + i % 5, 3);
  b.Flush();
  const size_t out = BlockBufferSize - 400 + 8 + 1 + 100 + 18 + 13 + 48 * 3;
  Bytes plain(BlockBufferSize);
  ASSERT_EQ(reference::DecompressBlock(b.block.data(), plain.data(), uint16_t(b.block.size())), uint16_t(out));
  EXPECT_EQ(plain[BlockBufferSize - 400 + 9 + 99], 'y');
  ExpectSameExpansion(b.block);
}

// A run at each place of a group: the next control word then lies two bytes
// further on than the group's copy bits alone tell. The groups behind it must
// expand as the plain expander does, near the start of the output and past
// its first 4095 bytes.
TEST(Lzrw1khExpand, ARunAnywhereInAGroupMovesTheNextControlWord) {
  for (const bool past4095 : {false, true}) {
    for (int place = 0; place < 16; ++place) {
      Builder b;
      if (past4095) {
        b.Run(4095, 'r');
      } else {
        b.Literal('r');
      }
      for (int i = 1; i < 16; ++i) b.Literal(uint8_t('a' + i));
      for (int i = 0; i < 16; ++i) {
        if (i == place) {
          b.Run(uint32_t(16 + i), uint8_t('A' + i));
        } else if (i % 3 == 0) {
          b.Literal(uint8_t('0' + i));
        } else {
          b.Copy(uint32_t(1 + i % 12), uint32_t(3 + i));
        }
      }
      for (int i = 0; i < 48; ++i) {
        if (i % 2 != 0) {
          b.Copy(uint32_t(5 + i % 7), uint32_t(3 + i % 16));
        } else {
          b.Literal(uint8_t(i));
        }
      }
      b.Flush();
      SCOPED_TRACE(::testing::Message() << (past4095 ? "past 4095 bytes" : "near the start") << ", run at item "
                                        << place);
      Bytes plain(BlockBufferSize);
      ASSERT_TRUE(reference::DecompressBlock(b.block.data(), plain.data(), uint16_t(b.block.size())));
      ExpectSameExpansion(b.block);
    }
  }
}

TEST(Lzrw1khExpand, AgreesWithReferenceOnDamagedEncodings) {
  std::mt19937 rng(99);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes block;
    if (round % 3 == 0) {
      // Random bytes behind a compressed flag.
      block = RandomBytes(rng() % 300, uint32_t(rng()));
      if (!block.empty()) block[0] = 0x40;
    } else {
      // A real encoding, cut short or with a few bytes changed.
      const Bytes input = StructuredBytes(1 + rng() % 3000, uint32_t(rng()));
      Bytes encoded(input.size() + CompressSlack);
      encoded.resize(reference::CompressBlock(input.data(), encoded.data(), uint16_t(input.size())));
      block = encoded;
      if (round % 3 == 1) {
        block.resize(rng() % (block.size() + 1));
      } else {
        for (int i = 0; i < 3 && block.size() > 1; ++i) block[1 + rng() % (block.size() - 1)] ^= uint8_t(1 << (rng() % 8));
      }
    }
    ExpectSameExpansion(block);
    Bytes scratch(BlockBufferSize);
    if (!reference::DecompressBlock(block.data(), scratch.data(), uint16_t(block.size()))) ++refused;
  }
  EXPECT_GT(refused, 100) << "the damaged encodings hardly exercise the refusals";
}

// ---------------------------------------------------------------- the table and the exit chain

bool tableFreedBeforePriorExit = false;
int priorExitRuns = 0;
void PriorModuleExit() {
  ++priorExitRuns;
  tableFreedBeforePriorExit = MatchHashTable == nullptr;
}

size_t askedSize = 0;
void* FailingAllocator(size_t size) {
  askedSize = size;
  return nullptr;
}

class Lzrw1khTable : public ::testing::Test {
 protected:
  void SetUp() override {
    RunExitChain();  // releases the table that earlier tests allocated
    ASSERT_EQ(MatchHashTable, nullptr);
    ASSERT_EQ(ExitProc(), nullptr);
    priorExitRuns = 0;
    SetExitProc(&PriorModuleExit);
  }
  void TearDown() override {
    MatchTableAllocHook = nullptr;
    RunExitChain();
  }
};

TEST_F(Lzrw1khTable, AllocationPutsReleaseOnTheExitChain) {
  AllocateMatchTable();
  ASSERT_NE(MatchHashTable, nullptr);
  EXPECT_EQ(ExitProc(), &ReleaseMatchTable);
  AllocateMatchTable();  // already there: the chain does not get a second entry
  EXPECT_EQ(ExitProc(), &ReleaseMatchTable);

  RunExitChain();
  EXPECT_EQ(MatchHashTable, nullptr);
  EXPECT_EQ(priorExitRuns, 1) << "ReleaseMatchTable must put the earlier entry back";
  EXPECT_TRUE(tableFreedBeforePriorExit) << "the newest entry runs first";
  EXPECT_EQ(ExitProc(), nullptr);
}

TEST_F(Lzrw1khTable, FailedAllocationRaisesAndAddsNothing) {
  MatchTableAllocHook = &FailingAllocator;
  try {
    AllocateMatchTable();
    FAIL() << "no exception";
  } catch (const ELzrw1KHCompressor& e) {
    EXPECT_STREQ(e.ClassName(), "ELzrw1KHCompressor");
    EXPECT_EQ(e.Message(), "LZRW1KH : no memory for HASH table");
    EXPECT_NE(dynamic_cast<const Exception*>(&e), nullptr);
  }
  EXPECT_EQ(askedSize, 4096 * sizeof(int16_t));
  EXPECT_EQ(MatchHashTable, nullptr);
  EXPECT_EQ(ExitProc(), &PriorModuleExit);

  MatchTableAllocHook = nullptr;  // a later attempt that succeeds works as usual
  AllocateMatchTable();
  EXPECT_EQ(ExitProc(), &ReleaseMatchTable);
}

}  // namespace
}  // namespace sfx::testing
