// The solid zstd stream: pieces that expand to exactly their files, history
// kept across them, every level, short reads, and damaged or misplaced pieces.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compression/messages.h"
#include "compression/zstd_stream.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "tests/support/codec_test_support.h"
#include "tests/support/full_disk_stream.h"
#include "tests/support/short_read_stream.h"

namespace sfx::testing {
namespace {

using Files = std::vector<Bytes>;

// The pieces of files packed as one stream at `level`, each file added in
// pieces of `step` bytes.
std::vector<Bytes> Pack(const Files& files, int level, size_t step = 7000) {
  uint64_t total = 0;
  for (const Bytes& f : files) total += f.size();
  TZstdPack pack(level, total);
  std::vector<Bytes> pieces;
  for (size_t i = 0; i < files.size(); ++i) {
    Bytes piece;
    for (size_t at = 0; at < files[i].size(); at += step)
      pack.Add(files[i].data() + at, std::min(step, files[i].size() - at), piece);
    pack.EndPiece(i + 1 == files.size(), piece);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

Bytes ExpandOne(TZstdExpand& expand, const Bytes& piece, int32_t readPiece = 0) {
  TMemoryStream out;
  if (readPiece > 0) {
    test::ShortReadStream source(piece, readPiece);
    expand.ExpandPiece(source, out);
  } else {
    TCustomMemoryStream source(piece.data(), int32_t(piece.size()));
    expand.ExpandPiece(source, out);
  }
  return Bytes(out.Memory(), out.Memory() + out.DataSize());
}

// Words drawn from a small set, as text is.
Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"install ", "setup ", "file ", "folder ", "window ", "\r\n", "stream "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const std::string word = kWords[rng() % 7];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

// An empty first file, text, the same text again, an empty one between,
// noise, structured data of several blocks.
Files Sample() {
  const Bytes text = Text(30000, 1);
  return {Bytes{}, text, StructuredBytes(40000, 7), Bytes{}, text, RandomBytes(3000, 9), StructuredBytes(300000, 3)};
}

TEST(ZstdStream, EachPieceExpandsToItsFileAtEveryLevel) {
  const Files files = Sample();
  for (int level = kZstdMinLevel; level <= kZstdMaxLevel; ++level) {
    const std::vector<Bytes> pieces = Pack(files, level);
    ASSERT_EQ(pieces.size(), files.size());
    TZstdExpand expand;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_FALSE(expand.Ended()) << "level " << level << ", before piece " << i;
      EXPECT_EQ(ExpandOne(expand, pieces[i]), files[i]) << "level " << level << ", file " << i;
    }
    EXPECT_TRUE(expand.Ended()) << "level " << level;
  }
}

TEST(ZstdStream, ReadsPiecesThatComeAFewBytesAtATime) {
  const Files files = Sample();
  const std::vector<Bytes> pieces = Pack(files, 3);
  for (int32_t readPiece : test::kPieceSizes) {
    TZstdExpand expand;
    for (size_t i = 0; i < pieces.size(); ++i)
      EXPECT_EQ(ExpandOne(expand, pieces[i], readPiece), files[i]) << "reads of " << readPiece << ", file " << i;
    EXPECT_TRUE(expand.Ended());
  }
}

TEST(ZstdStream, KeepsItsHistoryFromOneFileToTheNext) {
  const Files files = Sample();
  const std::vector<Bytes> pieces = Pack(files, 19);
  // The second copy of the text is found in the window: a few bytes.
  EXPECT_LT(pieces[4].size(), 40u) << pieces[1].size();
  EXPECT_GT(pieces[1].size(), 100u);
  // Empty files have empty pieces; the first piece starts the frame.
  EXPECT_TRUE(pieces[0].empty());
  EXPECT_TRUE(pieces[3].empty());
  EXPECT_EQ(ToHex(Bytes(pieces[1].begin(), pieces[1].begin() + 4)), "28 B5 2F FD");
  // Read alone, without the pieces before it, that copy does not decode.
  TZstdExpand alone;
  EXPECT_THROW(ExpandOne(alone, pieces[4]), EReadError);
}

TEST(ZstdStream, TheSameFilesGiveTheSameBytes) { EXPECT_EQ(Pack(Sample(), 19, 7000), Pack(Sample(), 19, 65536)); }

// Each case changes the pieces of the sample and names the first piece that
// must fail ("Compressed data is damaged"); every piece before it expands.
// kSomewhere: data zstd cannot tell from the right one at once (a stored
// block read in the wrong place) fails later, by the frame's end.
constexpr size_t kSomewhere = size_t(-1);
struct DamageCase {
  const char* name;
  size_t failing;
  void (*damage)(std::vector<Bytes>&);
};

const DamageCase kDamage[] = {
    {"the frame's magic", 1, [](std::vector<Bytes>& p) { p[1][0] ^= 1; }},
    {"a piece one byte short", 2, [](std::vector<Bytes>& p) { p[2].pop_back(); }},
    {"a piece cut after its first block's header", 2, [](std::vector<Bytes>& p) { p[2].resize(3); }},
    {"a block of the reserved type", 2, [](std::vector<Bytes>& p) { p[2][0] |= 6; }},
    {"two pieces in the wrong order", kSomewhere, [](std::vector<Bytes>& p) { std::swap(p[2], p[5]); }},
    {"a byte after the frame's end", 6, [](std::vector<Bytes>& p) { p[6].push_back(0); }},
    {"a piece after the frame's end", 7, [](std::vector<Bytes>& p) { p.push_back(p[1]); }},
};

TEST(ZstdStream, DamagedOrMisplacedPiecesFail) {
  const Files files = Sample();
  const std::vector<Bytes> intact = Pack(files, 5);
  for (const DamageCase& c : kDamage) {
    std::vector<Bytes> pieces = intact;
    c.damage(pieces);
    TZstdExpand expand;
    size_t i = 0;
    try {
      for (; i < pieces.size(); ++i) ExpandOne(expand, pieces[i]);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), msg::kCompressedDataDamaged) << c.name;
      if (c.failing != kSomewhere) {
        EXPECT_EQ(i, c.failing) << c.name;
      }
    }
  }
}

TEST(ZstdStream, RefusesAWindowLargerThanItAllows) {
  const Files files = {StructuredBytes(200000, 5)};
  const std::vector<Bytes> pieces = Pack(files, 19);
  TZstdExpand small(12);
  EXPECT_THROW(ExpandOne(small, pieces[0]), EReadError);
  TZstdExpand enough;
  EXPECT_EQ(ExpandOne(enough, pieces[0]), files[0]);
}

// With a small window the round buffer that holds it turns over many times
// (here 4 KiB of window in a buffer of 12 KiB, for 600 KB of files): matches
// reach back across its end, blocks start again at its beginning, and each
// piece still expands to its file. The encoder is zstd's own, told the
// window; the installer's always uses kZstdWindowLog.
TEST(ZstdStream, ExpandsAStreamMuchLongerThanItsWindow) {
  Files files;
  for (uint32_t i = 0; i < 12; ++i) {
    Bytes file = StructuredBytes(20000 + 7919 * i, 20 + i);
    const Bytes noise = RandomBytes(2000, 40 + i);
    file.insert(file.begin() + 5000, noise.begin(), noise.end());
    file.insert(file.begin() + 8000, noise.begin(), noise.end());  // again, 3,000 bytes on: within the window
    files.push_back(std::move(file));
  }
  files.push_back(Text(100000, 5));
  uint64_t total = 0;
  for (const Bytes& f : files) total += f.size();
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 19)));
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 12)));
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(c, total)));
  std::vector<Bytes> pieces;
  for (size_t i = 0; i < files.size(); ++i) {
    Bytes piece(ZSTD_compressBound(files[i].size()) + 64);
    ZSTD_inBuffer in{files[i].data(), files[i].size(), 0};
    ZSTD_outBuffer out{piece.data(), piece.size(), 0};
    const size_t left = ZSTD_compressStream2(c, &out, &in, i + 1 == files.size() ? ZSTD_e_end : ZSTD_e_flush);
    ASSERT_EQ(left, 0u) << ZSTD_getErrorName(left);
    piece.resize(out.pos);
    pieces.push_back(std::move(piece));
  }
  ZSTD_freeCCtx(c);
  TZstdExpand expand(12);
  for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(ExpandOne(expand, pieces[i], i % 2 ? 1000 : 0), files[i]) << i;
  EXPECT_TRUE(expand.Ended());
  // One window more than the frame's is refused.
  TZstdExpand small(11);
  EXPECT_THROW(ExpandOne(small, pieces[0]), EReadError);
}

TEST(ZstdStream, TheEncoderFailsWhenTheFilesDoNotAddUpToTheirSum) {
  TZstdPack pack(3, 100);
  Bytes piece;
  const Bytes fifty(50, 'x');
  pack.Add(fifty.data(), fifty.size(), piece);
  EXPECT_THROW(pack.EndPiece(true, piece), Exception);
}

using test::FullDiskStream;

TEST(ZstdStream, AFullDiskIsAWriteErrorNotDamage) {
  const Files files = {StructuredBytes(500000, 11)};
  const std::vector<Bytes> pieces = Pack(files, 3);
  TZstdExpand expand;
  TCustomMemoryStream source(pieces[0].data(), int32_t(pieces[0].size()));
  FullDiskStream out(100000);
  try {
    expand.ExpandPiece(source, out);
    ADD_FAILURE() << "no failure";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), msg::kStreamWrite);
  }
  EXPECT_TRUE(std::equal(out.Memory(), out.Memory() + out.DataSize(), files[0].begin()));
}

}  // namespace
}  // namespace sfx::testing
