// The PMCS10 compressed stream: exact framing, pieces as the source delivers them, damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "compression/messages.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/streams.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/codec_test_support.h"
#include "tests/support/full_disk_stream.h"
#include "tests/support/short_read_stream.h"

namespace sfx::testing {
namespace {

// Checks TCompressStream against exact bytes, against streams taken apart by hand and by round
// trips. Load and Content move test data into and out of memory streams, and CompressAll and
// ExpandAll run one direction over a whole buffer. ExpandAll expands twice, once by reading and
// once from memory in place, so the tests that use it compare both paths. Chunks checks the
// framing, a 6-byte signature, a 4-byte total, then records of a 4-byte length and a block, and
// expands the blocks with the block decoder directly. The tests run on the CodecTest fixture,
// because the coder's match table must be allocated first.
void Load(TMemoryStream& stream, const Bytes& bytes) {
  stream.Clear();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  // Writing leaves the position at the end; without this the code under test would find nothing to
  // read.
  stream.SetPosition(0);
}

Bytes Content(const TMemoryStream& stream) { return Bytes(stream.Memory(), stream.Memory() + stream.DataSize()); }

using test::FullDiskStream;

Bytes CompressAll(const Bytes& input) {
  TMemoryStream source, dest;
  Load(source, input);
  TCompressStream().CompressData(source, dest, int32_t(input.size()));
  return Content(dest);
}

// A view of bytes in memory that counts the bytes its plain read delivers.
class CountingView : public TCustomMemoryStream {
 public:
  explicit CountingView(const Bytes& bytes) : TCustomMemoryStream(bytes.data(), int32_t(bytes.size())) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = TCustomMemoryStream::Read(buffer, count);
    // Counts what was delivered rather than what was asked for, so a short read at the end does
    // not inflate the number.
    delivered += n;
    return n;
  }
  int64_t delivered = 0;
};

// Expands from a memory stream, whose chunks are read, and from a view of
// the same bytes, whose chunks are expanded where they lie: the same bytes.
Bytes ExpandAll(const Bytes& stream) {
  TMemoryStream source, dest;
  Load(source, stream);
  TCompressStream().DecompressData(source, dest);
  TCustomMemoryStream held(stream.data(), int32_t(stream.size()));
  TMemoryStream fromHeld;
  TCompressStream().DecompressData(held, fromHeld);
  EXPECT_EQ(Content(fromHeld), Content(dest)) << "expanded in place";
  // Expanding in place must move the source on just as reading does, or whatever follows the
  // stream would be looked for in the wrong place.
  EXPECT_EQ(held.Position(), source.Position());
  return Content(dest);
}

// One record of the stream: the encoded block without its length field, and the bytes it expands
// to.
struct Chunk {
  Bytes block;
  Bytes expanded;
};

// Takes a compressed stream apart, checking the framing on the way.
std::vector<Chunk> Chunks(const Bytes& stream) {
  std::vector<Chunk> chunks;
  EXPECT_GE(stream.size(), 10u);
  // EXPECT only records a failure and goes on, so a stream too short for signature and total must
  // be left here, before its bytes are used.
  if (stream.size() < 10) return chunks;
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 6), Repeat("PMCS10", 1));
  // The total counts everything behind the 10-byte header, the length fields included: "abc" is a
  // 4-byte length and a 4-byte block, so 8.
  EXPECT_EQ(ReadLE32(&stream[6]), stream.size() - 10) << "total";
  for (size_t at = 10; at < stream.size();) {
    EXPECT_LE(at + 4, stream.size());
    const uint32_t length = ReadLE32(&stream[at]);
    EXPECT_GE(length, 1u);
    EXPECT_LE(length, uint32_t(MaxEncodedBlockSize));
    EXPECT_LE(at + 4 + length, stream.size());
    // The same reason as above: the failed EXPECT does not stop the loop, and copying the block
    // would run past the end.
    if (at + 4 + length > stream.size()) break;
    Chunk chunk{Bytes(stream.data() + at + 4, stream.data() + at + 4 + length), {}};
    Bytes out(BlockBufferSize);
    // The block decoder needs room for a full piece; the buffer is then cut to the count it
    // returns.
    out.resize(DecompressBlock(chunk.block.data(), out.data(), uint16_t(length)));
    chunk.expanded = out;
    chunks.push_back(chunk);
    at += 4 + length;
  }
  return chunks;
}

using CompressStream = CodecTest;

// ---------------------------------------------------------------- exact framing

TEST_F(CompressStream, WritesEdgeCasesExactly) {
  // The total 0x2b is 43: a 4-byte length and a block of 0x27 = 39 bytes, made of 3 leading bytes
  // and nine 4-byte items. With the 10-byte header that is 53. The nine set bits of FF 80 announce
  // the nine items.
  Bytes fullRun = Hex("50 4D 43 53 31 30  2B 00 00 00  27 00 00 00  40 FF 80");
  // An item 00 0F EF 61 is a run of 0x0fef + 16 = 4095 times 'a', so eight of them cover 32760
  // bytes.
  for (int i = 0; i < 8; ++i) fullRun = Concat(fullRun, Hex("00 0F EF 61"));
  // The remaining 23 bytes: 0x0007 + 16. Together the runs make 32783, one full piece.
  fullRun = Concat(fullRun, Hex("00 00 07 61"));
  const struct {
    const char* name;
    Bytes input;
    Bytes stream;
  } cases[] = {
      {"empty input", {}, Hex("50 4D 43 53 31 30  00 00 00 00")},
      {"abc", Repeat("abc", 1), Hex("50 4D 43 53 31 30  08 00 00 00  04 00 00 00  80 61 62 63")},
      {"32783 a: 53 bytes", Repeat("a", BlockBufferSize), fullRun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = CompressAll(c.input);
    // Compared as hex so that a failure can be read. The longest stream here has 53 bytes, below
    // ToHex's limit of 64, so nothing is left out of the comparison.
    EXPECT_EQ(ToHex(stream), ToHex(c.stream));
    EXPECT_EQ(ExpandAll(stream), c.input);
  }
}

TEST_F(CompressStream, CutsFullPiecesAndNoEmptyChunk) {
  // The sizes sit around one and two full pieces of 32783 bytes. 65566 is exactly two, where a
  // third, empty chunk must not appear; one byte more must give a chunk of its own.
  const struct {
    size_t n;
    std::vector<size_t> pieces;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {2, {2}},
      {3, {3}},
      {32782, {32782}},
      {32783, {32783}},
      {32784, {32783, 1}},
      {65566, {32783, 32783}},
      {65567, {32783, 32783, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const Bytes input = RandomBytes(c.n, uint32_t(c.n));
    const Bytes stream = CompressAll(input);
    const std::vector<Chunk> chunks = Chunks(stream);
    // ASSERT, because the loop below indexes the expected pieces by chunk number.
    ASSERT_EQ(chunks.size(), c.pieces.size());
    size_t at = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
      // Data that does not shrink is stored as one flag byte followed by the piece, hence the + 1.
      EXPECT_EQ(chunks[i].block.size(), c.pieces[i] + 1) << "random data is stored";
      EXPECT_EQ(chunks[i].expanded, Bytes(input.data() + at, input.data() + at + c.pieces[i]));
      at += c.pieces[i];
    }
    if (c.n == 32784) {
      // The one byte left over is stored too: flag 80, then the byte itself.
      EXPECT_EQ(ToHex(chunks[1].block), ToHex(Concat(Hex("80"), Bytes{input.back()})));
    }
    EXPECT_EQ(ExpandAll(stream), input);
  }
}

// ---------------------------------------------------------------- pieces as delivered

TEST_F(CompressStream, CompressesEachPieceTheSourceDelivers) {
  {
    // Seven bytes are asked for but arrive as abc, def and g. Each delivery becomes its own chunk
    // instead of being collected into a full piece, so the records take 8 + 8 + 6 = 22 bytes, the
    // total 0x16.
    test::ShortReadStream source(Repeat("abcdefg", 1), 3);
    TMemoryStream dest;
    TCompressStream().CompressData(source, dest, 7);
    EXPECT_EQ(ToHex(Content(dest)), ToHex(Hex("50 4D 43 53 31 30  16 00 00 00"
                                              "  04 00 00 00  80 61 62 63"
                                              "  04 00 00 00  80 64 65 66"
                                              "  02 00 00 00  80 67")));
  }
  for (int32_t step : test::kPieceSizes) {
    SCOPED_TRACE(step);
    // The added step varies the size, so some sources end on a short piece: 9007 bytes in sevens
    // leave 5.
    const Bytes input = StructuredBytes(9000 + size_t(step), uint32_t(step));
    test::ShortReadStream source(input, step);
    TMemoryStream dest;
    TCompressStream().CompressData(source, dest, int32_t(input.size()));
    const std::vector<Chunk> chunks = Chunks(Content(dest));
    // Rounded up: 9007 bytes in sevens are 1287 chunks. This holds because the largest step, 4096,
    // is below a full piece, so one delivery is never split.
    ASSERT_EQ(chunks.size(), (input.size() + size_t(step) - 1) / size_t(step));
    for (size_t i = 0; i < chunks.size(); ++i) {
      const size_t at = i * size_t(step);
      const size_t n = std::min(size_t(step), input.size() - at);
      ASSERT_EQ(chunks[i].expanded, Bytes(input.data() + at, input.data() + at + n)) << "chunk " << i;
    }
    // The packed bytes are expanded from ordinary streams here, since expansion does not accept
    // short reads.
    EXPECT_EQ(ExpandAll(Content(dest)), input);
  }
}

TEST_F(CompressStream, CountOnlyDecidesWhenToStop) {
  const Bytes input = RandomBytes(40000, 5);
  // Count is checked between pieces and does not limit the size of a read. A count of 1 therefore
  // takes a whole 32783 bytes, while 40000 leaves 7217 for a second round. A count beyond the data
  // ends when the source runs dry, without an error.
  const struct {
    const char* name;
    int32_t count;
    std::vector<size_t> pieces;
    int64_t sourceEnd;
  } cases[] = {
      {"nothing to do", 0, {}, 0},
      {"negative", -5, {}, 0},
      {"less than a piece still reads a full piece", 1, {32783}, 32783},
      {"the exact size", 40000, {32783, 7217}, 40000},
      {"more than the source holds", 1000000, {32783, 7217}, 40000},
      {"the largest count", INT32_MAX, {32783, 7217}, 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream source, dest;
    Load(source, input);
    TCompressStream().CompressData(source, dest, c.count);
    const std::vector<Chunk> chunks = Chunks(Content(dest));
    ASSERT_EQ(chunks.size(), c.pieces.size());
    for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].expanded.size(), c.pieces[i]);
    // Shows how much was really taken from the source, which the chunk sizes alone would not
    // reveal if bytes were read and dropped.
    EXPECT_EQ(source.Position(), c.sourceEnd);
  }
}

TEST_F(CompressStream, WorksAtTheStreamsPositions) {
  const Bytes input = StructuredBytes(70000, 3);
  const Bytes prefix = Repeat("XYZ", 1);
  const Bytes trailer = Repeat("trailing", 1);

  TMemoryStream source, packed;
  Load(source, input);
  Load(packed, prefix);
  // The stream now begins at offset 3, so its total belongs at offset 9 of packed. Code that
  // filled it in at a fixed offset 6 would damage the signature.
  packed.SetPosition(3);
  TCompressStream().CompressData(source, packed, int32_t(input.size()));
  EXPECT_EQ(packed.Position(), packed.Size()) << "dest is left after the last chunk record";
  const Bytes written = Content(packed);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 3), prefix);
  const Bytes stream(written.begin() + 3, written.end());
  EXPECT_EQ(ExpandAll(stream), input);

  // Expansion starts at the source's position, leaves what follows the last
  // chunk unread, and writes at dest's position.
  TMemoryStream packedSource, target;
  Load(packedSource, Concat(Concat(prefix, stream), trailer));
  packedSource.SetPosition(3);
  Load(target, Repeat("head", 1));
  target.SetPosition(4);
  TCompressStream().DecompressData(packedSource, target);
  // The trailer must remain for whoever reads on: expansion ends where the total says, not at the
  // end of the source.
  EXPECT_EQ(packedSource.Position(), int64_t(3 + stream.size()));
  EXPECT_EQ(Content(target), Concat(Repeat("head", 1), input));
}

TEST_F(CompressStream, KeepsItsBuffersForTheWholeCall) {
  // The same number of allocations for one chunk as for eight.
  auto allocations = [](const Bytes& input) {
    TMemoryStream source, packed, target;
    Load(source, input);
    // Both destinations are sized beforehand so that their own growth, which rises with the input,
    // does not enter the count.
    packed.SetSize(int64_t(input.size()) * 2 + 4096);
    packed.SetPosition(0);
    target.SetSize(int64_t(input.size()) + 4096);
    target.SetPosition(0);
    // Nothing but the call under test may stand between two readings of the counter; a test macro
    // or a temporary buffer there could add allocations of its own.
    const long before = AllocationCount();
    TCompressStream().CompressData(source, packed, int32_t(input.size()));
    const long compressing = AllocationCount() - before;
    packed.SetPosition(0);
    const long middle = AllocationCount();
    TCompressStream().DecompressData(packed, target);
    return std::pair{compressing, AllocationCount() - middle};
  };
  const auto one = allocations(StructuredBytes(BlockBufferSize, 1));
  const auto eight = allocations(StructuredBytes(8 * BlockBufferSize, 1));
  // Eight full pieces must cost no more allocations than one, which fails as soon as a buffer is
  // made per chunk. The limits below then hold each call to a single allocation.
  EXPECT_EQ(one, eight);
  EXPECT_LE(one.first, 1);
  EXPECT_LE(one.second, 1);
}

// ---------------------------------------------------------------- failures

TEST_F(CompressStream, ShortWriteIsAWriteErrorAndLeavesTheTotalZero) {
  const Bytes input = RandomBytes(50000, 8);  // stored: 50020 bytes of stream
  // The whole stream is 10 + (4 + 32784) + (4 + 17218) = 50020 bytes. The capacities stop the
  // writing at the start, inside the signature, before and after the first length, inside the
  // first block, one byte before its end (32797), exactly at its end (32798), and one byte before
  // the end of the stream.
  for (int64_t capacity : {0, 5, 10, 14, 100, 32797, 32798, 50019}) {
    SCOPED_TRACE(capacity);
    TMemoryStream source;
    Load(source, input);
    FullDiskStream dest(capacity);
    try {
      TCompressStream().CompressData(source, dest, int32_t(input.size()));
      ADD_FAILURE() << "no exception";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error");
    }
    const Bytes written = Content(dest);
    // With fewer than 10 bytes there is no complete total to look at.
    if (written.size() >= 10) {
      // A total of zero expands to nothing, so a stream broken off half way is not taken for a
      // finished one.
      EXPECT_EQ(ReadLE32(&written[6]), 0u);
    }
  }
}

struct DamagedCase {
  const char* name;
  Bytes stream;
  const char* errorClass;
  std::string message;
  Bytes written;                       // what dest holds afterwards
  std::optional<int64_t> sourceAfter;  // where the source is left, where it matters
};

// The sources left at 14 and 22 stand just behind the refused length: 10 + 4, and 10 + 8 + 4 after
// a good "abc" record. The length 11 80 00 00 is 32785, one more than a chunk may have. The
// damaged block asks for a copy as its first item, when there is no earlier output to copy from.
// Chunks expanded before the fault stay in dest.
std::vector<DamagedCase> DamagedCases() {
  const Bytes header = Hex("50 4D 43 53 31 30");
  // The total is passed as written and not checked against the records, so a case can promise more
  // than it holds.
  auto stream = [&](const char* total, const Bytes& records) { return Concat(Concat(header, Hex(total)), records); };
  const Bytes abc = Hex("04 00 00 00  80 61 62 63");
  const Bytes sixA = Hex("06 00 00 00  40 40 00 61 00 12");
  return {
      {"foreign signature", Concat(Repeat("PMCS11", 1), Hex("00 00 00 00")), "Exception", "Wrong file type", {}, {}},
      {"empty source", {}, "EReadError", "Stream read error", {}, {}},
      {"signature cut", Hex("50 4D 43"), "EReadError", "Stream read error", {}, {}},
      {"total cut", Concat(header, Hex("08 00")), "EReadError", "Stream read error", {}, {}},
      {"chunk length missing", stream("08 00 00 00", {}), "EReadError", "Stream read error", {}, {}},
      {"chunk length cut", stream("08 00 00 00", Hex("04 00")), "EReadError", "Stream read error", {}, {}},
      {"chunk cut", stream("08 00 00 00", Hex("04 00 00 00 80 61")), "EReadError", "Stream read error", {}, {}},
      {"second chunk cut, first written", stream("16 00 00 00", Concat(abc, Hex("06 00 00 00 40 40"))), "EReadError",
       "Stream read error", Repeat("abc", 1), {}},
      {"chunk length above 32784", stream("FF FF 00 00", Hex("11 80 00 00")), "EReadError",
       Format(msg::kChunkTooLong, "32785"), {}, 14},
      {"chunk length of all ones", stream("FF FF 00 00", Concat(abc, Hex("FF FF FF FF 80"))), "EReadError",
       Format(msg::kChunkTooLong, "4294967295"), Repeat("abc", 1), 22},
      {"damaged block after a good one", stream("11 00 00 00", Concat(abc, Hex("05 00 00 00 40 80 00 00 13"))),
       "EReadError", "Compressed data is damaged", Repeat("abc", 1), {}},
  };
}

TEST_F(CompressStream, RefusesDamagedStreams) {
  for (const DamagedCase& c : DamagedCases()) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inPlace ? ", source held in memory" : ", source read"));
      TMemoryStream loaded, dest;
      Load(loaded, c.stream);
      TCustomMemoryStream held(c.stream.data(), int32_t(c.stream.size()));
      // Both arms become a TStream reference, so the same object is expanded here and asked for
      // its position below.
      TStream& source = inPlace ? static_cast<TStream&>(held) : loaded;
      try {
        TCompressStream().DecompressData(source, dest);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        // The class name is compared exactly, because catching the base class would also accept a
        // derived error: a foreign signature must give a plain Exception, not EReadError.
        EXPECT_STREQ(e.ClassName(), c.errorClass);
        EXPECT_EQ(e.Message(), c.message);
      }
      EXPECT_EQ(ToHex(Content(dest)), ToHex(c.written));
      if (c.sourceAfter) {
        EXPECT_EQ(source.Position(), *c.sourceAfter) << "the chunk must not be read";
      }
    }
  }
}

TEST_F(CompressStream, ASourceHeldInMemoryIsExpandedWhereItLies) {
  // Three full pieces and 1000 bytes more, so four chunks, the last of them short.
  const Bytes input = Concat(StructuredBytes(3 * BlockBufferSize, 5), RandomBytes(1000, 6));
  const Bytes stream = CompressAll(input);
  const size_t chunks = Chunks(stream).size();
  ASSERT_EQ(chunks, 4u);
  CountingView source(stream);
  TMemoryStream dest;
  TCompressStream().DecompressData(source, dest);
  EXPECT_EQ(Content(dest), input);
  // Only the signature, the total and the chunk lengths are read out of it.
  EXPECT_EQ(source.delivered, int64_t(10 + 4 * chunks));
  // The position has to pass over the blocks as well, although their bytes never went through
  // Read.
  EXPECT_EQ(source.Position(), int64_t(stream.size()));
}

TEST_F(CompressStream, TheTotalDecidesHowMuchIsExpanded) {
  const Bytes header = Hex("50 4D 43 53 31 30");
  // Three records of 8, 10 and 4 bytes, 22 in all. The second holds a literal 'a' and a copy of
  // five bytes from one back, so six times 'a'; the third has length zero and no block.
  const Bytes records = Hex("04 00 00 00  80 61 62 63  06 00 00 00  40 40 00 61 00 12  00 00 00 00");
  // The total counts whole records: one is expanded as long as something of the total remains, so
  // a total of 1 still gives the first record completely. It is taken as signed, so F0 FF FF FF is
  // -16 and expands nothing. The expected position is 10 plus the records consumed, for example 10
  // + 18 = 28.
  const struct {
    const char* name;
    const char* total;
    Bytes expanded;
    int64_t sourceAfter;
  } cases[] = {
      {"all but the empty chunk", "12 00 00 00", Concat(Repeat("abc", 1), Repeat("a", 6)), 28},
      {"all records, an empty chunk too", "16 00 00 00", Concat(Repeat("abc", 1), Repeat("a", 6)), 32},
      {"the first record only", "08 00 00 00", Repeat("abc", 1), 18},
      {"less than the first record: that one still", "01 00 00 00", Repeat("abc", 1), 18},
      {"zero", "00 00 00 00", {}, 10},
      {"negative", "F0 FF FF FF", {}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Concat(Concat(header, Hex(c.total)), records);
    TMemoryStream source, dest;
    Load(source, bytes);
    TCompressStream().DecompressData(source, dest);
    EXPECT_EQ(ToHex(Content(dest)), ToHex(c.expanded));
    EXPECT_EQ(source.Position(), c.sourceAfter);
    TCustomMemoryStream held(bytes.data(), int32_t(bytes.size()));
    TMemoryStream fromHeld;
    TCompressStream().DecompressData(held, fromHeld);
    EXPECT_EQ(ToHex(Content(fromHeld)), ToHex(c.expanded));
    EXPECT_EQ(held.Position(), c.sourceAfter);
  }
}

TEST_F(CompressStream, ExpansionReadsExactly) {
  // Every read is read-exactly: a source that delivers less than asked is a
  // read error, as the framework's ReadBuffer defines it.
  test::ShortReadStream source(CompressAll(Repeat("abc", 1)), 3);
  TMemoryStream dest;
  // The stream itself is whole, 18 bytes long; the error comes only from a source that delivers at
  // most 3 bytes where the signature, the total and the lengths need more.
  EXPECT_THROW(TCompressStream().DecompressData(source, dest), EReadError);
}

TEST_F(CompressStream, RoundTripsManyKindsOfData) {
  // Raised for each generated input, so no two share a seed. The elements of a braced list are
  // evaluated from left to right, which keeps the seeds the same on every run.
  uint32_t seed = 40;
  // Besides tiny inputs these are sizes just below, at and above one piece, exactly two pieces,
  // and 100000, which takes three full pieces and a rest of 1651.
  for (size_t n : {size_t(1), size_t(17), size_t(4096), size_t(32782), size_t(32783), size_t(32784), size_t(65566),
                   size_t(100000)}) {
    SCOPED_TRACE(n);
    for (const Bytes& input : {RandomBytes(n, seed++), StructuredBytes(n, seed++), Bytes(n, 0)}) {
      ASSERT_EQ(ExpandAll(CompressAll(input)), input);
    }
  }
}

TEST_F(CompressStream, SignatureIsTheOneBothDirectionsUse) {
  const TCompressStream stream;
  EXPECT_EQ(Bytes(stream.Signature, stream.Signature + 6), Repeat("PMCS10", 1));
  // The member is what is written and what is looked for, not a copy beside them.
  TCompressStream other;
  // Copies six characters without the terminating zero: the signature is a field of exactly that
  // size in the stream.
  std::memcpy(other.Signature, "XYZW99", 6);
  TMemoryStream source, packed;
  Load(source, Repeat("abc", 1));
  other.CompressData(source, packed, 3);
  const Bytes written = Content(packed);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 6), Repeat("XYZW99", 1));
  packed.SetPosition(0);
  TMemoryStream expanded;
  other.DecompressData(packed, expanded);
  EXPECT_EQ(Content(expanded), Repeat("abc", 1));
  packed.SetPosition(0);
  // Rewound first, so the refusal comes from the changed signature and not from a source already
  // read to its end.
  EXPECT_THROW(TCompressStream().DecompressData(packed, expanded), Exception);
}

}  // namespace
}  // namespace sfx::testing
