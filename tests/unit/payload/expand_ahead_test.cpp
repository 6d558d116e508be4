// ExpandAhead against DecompressData: for valid, damaged, cut and
// over-long streams, and a dest that fills up, the same pieces written in
// the same order, the same failure, and the source left at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "payload/expand_ahead.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/streams.h"
#include "tests/support/codec_test_support.h"
#include "tests/support/short_read_stream.h"

namespace sfx::testing {
namespace {

// A dest that keeps every piece it is given, and holds at most capacity bytes.
class Recorder : public TStream {
 public:
  explicit Recorder(int64_t capacity = INT64_MAX) : capacity_(capacity) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t n = int32_t(std::min<int64_t>(count, capacity_ - int64_t(bytes.size())));
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    pieces.push_back(n);
    return n;
  }
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(bytes.size()); }
  Bytes bytes;
  std::vector<int32_t> pieces;

 private:
  int64_t capacity_;
};

struct Outcome {
  Bytes bytes;
  std::vector<int32_t> pieces;
  std::string error;  // class and message, "" for none
  int64_t position = -1;
};

Outcome Expand(const std::function<void(TStream&, TStream&)>& expand, TStream& source, int64_t capacity) {
  Outcome out;
  Recorder dest(capacity);
  try {
    expand(source, dest);
    out.position = source.Position();
  } catch (const Exception& e) {
    out.error = std::string(e.ClassName()) + ": " + e.Message();
  }
  out.bytes = std::move(dest.bytes);
  out.pieces = std::move(dest.pieces);
  return out;
}

// Frames encoded blocks as a PMCS10 stream; total < 0 writes their true total.
Bytes Frame(const std::vector<Bytes>& chunks, int64_t total = -1) {
  int64_t sum = 0;
  for (const Bytes& c : chunks) sum += 4 + int64_t(c.size());
  Bytes out(TCompressStream::kHeadSize);
  TCompressStream::WriteHead(out.data(), uint32_t(total < 0 ? sum : total));
  for (const Bytes& c : chunks) {
    uint8_t head[4];
    TCompressStream::WriteChunkHead(head, uint32_t(c.size()));
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// 300 blocks of a file, noise (stored blocks) and partly structured ones, so
// that the compressed chunks pass kAheadBytes: nine groups of workers'
// blocks and part of a tenth.
std::vector<Bytes> Chunks() {
  std::vector<Bytes> chunks;
  std::vector<int16_t> table(MatchHashTableEntries);
  Bytes encoded(BlockBufferSize + CompressSlack);
  for (int i = 0; i < 300; ++i) {
    // Half structure, half noise: compressed blocks of about 18 KB.
    const Bytes block = i % 4 == 0 ? RandomBytes(BlockBufferSize, uint32_t(i))
                                   : Concat(StructuredBytes(BlockBufferSize / 2, uint32_t(i)),
                                            RandomBytes(BlockBufferSize - BlockBufferSize / 2, uint32_t(i)));
    const uint16_t n = CompressBlock(block.data(), encoded.data(), uint16_t(block.size()), table.data());
    chunks.emplace_back(encoded.begin(), encoded.begin() + n);
  }
  return chunks;
}

struct Case {
  std::string name;
  Bytes stream;
  int64_t capacity = INT64_MAX;
};

std::vector<Case> Cases() {
  const std::vector<Bytes> good = Chunks();
  const Bytes whole = Frame(good);
  std::vector<Case> cases;
  cases.push_back({"valid", whole});
  const Bytes trailing = Concat(whole, Bytes(1000, 0x5A));
  cases.push_back({"bytes after the last chunk", trailing});
  // Damaged blocks: a control word cut off by the block's end.
  for (int at : {0, 31, 32, 70, 299}) {
    std::vector<Bytes> damaged = good;
    damaged[size_t(at)] = {0x40, 0x80};
    cases.push_back({"damaged block " + std::to_string(at), Frame(damaged)});
  }
  {
    std::vector<Bytes> two = good;
    two[100] = {0x40, 0x80};
    two[40] = {0x40, 0x80};
    cases.push_back({"two damaged blocks", Frame(two)});
  }
  {
    std::vector<Bytes> stored = good;
    stored[50] = {};  // a chunk of length 0 expands to nothing
    cases.push_back({"an empty chunk", Frame(stored)});
  }
  // A chunk length above the largest block.
  {
    Bytes tooLong = Frame(std::vector<Bytes>(good.begin(), good.begin() + 120));
    tooLong.insert(tooLong.end(), {0x41, 0x80, 0x00, 0x00});  // 32833
    tooLong.insert(tooLong.end(), 40000, 0x11);
    WriteLE32(tooLong.data() + 6, uint32_t(tooLong.size() - TCompressStream::kHeadSize));
    cases.push_back({"a chunk too long", tooLong});
  }
  // Cut short: inside a chunk's bytes, inside a length field, at a chunk's end.
  size_t chunk90 = TCompressStream::kHeadSize;
  for (int i = 0; i < 90; ++i) chunk90 += 4 + good[size_t(i)].size();
  cases.push_back({"cut inside a chunk", Bytes(whole.begin(), whole.begin() + long(chunk90 + 4 + 100))});
  cases.push_back({"cut inside a length", Bytes(whole.begin(), whole.begin() + long(chunk90 + 2))});
  cases.push_back({"cut at a chunk's end", Bytes(whole.begin(), whole.begin() + long(chunk90))});
  // A total that ends before the last chunk, and one that is negative.
  cases.push_back({"a total that ends early", Frame(good, int64_t(chunk90 - TCompressStream::kHeadSize) - 10)});
  cases.push_back({"a negative total", Frame(good, 0x80000000)});
  // A dest that fills up: in the first group, in a later one, at a block's edge.
  for (int64_t capacity : {int64_t(1000), int64_t(40) * BlockBufferSize + 7, int64_t(96) * BlockBufferSize})
    cases.push_back({"dest full at " + std::to_string(capacity), whole, capacity});
  // Too small to be expanded ahead, and a wrong signature.
  cases.push_back({"small", Frame(std::vector<Bytes>(good.begin(), good.begin() + 20))});
  Bytes wrong = whole;
  wrong[0] = 'X';
  cases.push_back({"wrong signature", wrong});
  cases.push_back({"empty", {}});
  return cases;
}

void DecompressData(TStream& source, TStream& dest) { TCompressStream().DecompressData(source, dest); }

TEST(ExpandAhead, DoesWhatDecompressDataDoes) {
  for (const Case& c : Cases()) {
    TCustomMemoryStream first(c.stream.data(), int32_t(c.stream.size()));
    const Outcome expected = Expand(DecompressData, first, c.capacity);
    TCustomMemoryStream second(c.stream.data(), int32_t(c.stream.size()));
    const Outcome got = Expand(ExpandAhead, second, c.capacity);
    EXPECT_EQ(got.error, expected.error) << c.name;
    EXPECT_EQ(got.pieces, expected.pieces) << c.name;
    EXPECT_TRUE(got.bytes == expected.bytes) << c.name;
    EXPECT_EQ(got.position, expected.position) << c.name;
  }
}

TEST(ExpandAhead, TheCasesFailWhereTheyShould) {
  // Large enough to be expanded ahead, in more than one turn of the ring.
  int64_t coded = 0;
  for (const Bytes& chunk : Chunks())
    if (!chunk.empty() && chunk[0] != kStoredFlag) coded += int64_t(chunk.size());
  EXPECT_GT(coded, kAheadBytes + 64 * 32784);
  // The table above means what its names say: checked against DecompressData
  // alone, so that a case that lost its fault would show here.
  for (const Case& c : Cases()) {
    TCustomMemoryStream source(c.stream.data(), int32_t(c.stream.size()));
    const Outcome o = Expand(DecompressData, source, c.capacity);
    const bool fails = c.name != "valid" && c.name != "bytes after the last chunk" && c.name != "an empty chunk" &&
                       c.name != "small" && c.name != "a total that ends early" && c.name != "a negative total";
    EXPECT_EQ(!o.error.empty(), fails) << c.name << ": " << o.error;
  }
}

TEST(ExpandAhead, ASourceWithoutItsBytesInPlaceIsExpandedAsItIs) {
  const Bytes stream = Frame(Chunks());
  test::ShortReadStream first(stream, 0), second(stream, 0);  // no bytes in place
  const Outcome expected = Expand(DecompressData, first, INT64_MAX);
  const Outcome got = Expand(ExpandAhead, second, INT64_MAX);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.pieces, expected.pieces);
  EXPECT_TRUE(got.bytes == expected.bytes);
}

TEST(ExpandAhead, StoredBlocksAloneAreCopiedAsItIs) {
  std::vector<Bytes> stored;
  for (int i = 0; i < 100; ++i) {
    Bytes block = Concat({kStoredFlag}, RandomBytes(BlockBufferSize, uint32_t(i)));
    stored.push_back(block);
  }
  const Bytes stream = Frame(stored);
  TCustomMemoryStream first(stream.data(), int32_t(stream.size())), second(stream.data(), int32_t(stream.size()));
  const Outcome expected = Expand(DecompressData, first, INT64_MAX);
  const Outcome got = Expand(ExpandAhead, second, INT64_MAX);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.pieces, expected.pieces);
  EXPECT_TRUE(got.bytes == expected.bytes);
}

TEST(ExpandAhead, StartsAtTheSourcesPosition) {
  const Bytes stream = Concat(Bytes(13, 0xEE), Frame(Chunks()));
  TCustomMemoryStream first(stream.data(), int32_t(stream.size())), second(stream.data(), int32_t(stream.size()));
  first.SetPosition(13);
  second.SetPosition(13);
  const Outcome expected = Expand(DecompressData, first, INT64_MAX);
  const Outcome got = Expand(ExpandAhead, second, INT64_MAX);
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(got.bytes == expected.bytes);
  EXPECT_EQ(got.position, int64_t(stream.size()));
}

}  // namespace
}  // namespace sfx::testing
