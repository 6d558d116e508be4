// TWriteBehindStream: the bytes in order across batches, and after a failed
// write exactly what writes of one piece at a time would have left, on
// targets that take what fits and on targets that refuse a write whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/write_behind.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;
using Pieces = std::vector<int32_t>;

// A target of `capacity` bytes. Partial: a write takes what fits (a POSIX
// file system on a full disk). Whole: a write that does not fit takes
// nothing (Windows on a full disk). Counts its write calls.
class DiskStream : public TMemoryStream {
 public:
  enum Kind { Partial, Whole };
  DiskStream(Kind kind, int64_t capacity) : kind_(kind), capacity_(capacity) {}
  int32_t Write(const void* buffer, int32_t count) override {
    ++calls;
    const int64_t room = std::max<int64_t>(0, capacity_ - Position());
    if (kind_ == Whole && count > room) return 0;
    return TMemoryStream::Write(buffer, int32_t(std::min<int64_t>(count, room)));
  }
  Bytes Content() const { return Bytes(Memory(), Memory() + DataSize()); }
  int calls = 0;

 private:
  Kind kind_;
  int64_t capacity_;
};

Bytes Pattern(size_t n) {
  Bytes out(n);
  uint32_t x = 12345;
  for (uint8_t& b : out) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  return out;
}

int64_t Sum(const Pieces& pieces) {
  int64_t total = 0;
  for (int32_t p : pieces) total += p;
  return total;
}

// Writes the pieces of data one WriteBuffer each into out until one fails;
// true when all went in.
bool WritePieces(TStream& out, const Bytes& data, const Pieces& pieces) {
  int64_t at = 0;
  try {
    for (int32_t p : pieces) {
      out.WriteBuffer(data.data() + at, p);
      at += p;
    }
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
    return false;
  }
  return true;
}

constexpr int32_t kBatch = TWriteBehindStream::kBatchSize;

struct Shape {
  const char* name;
  Pieces pieces;
};

std::vector<Shape> Shapes() {
  const Pieces blocks(100, 32783);  // expanded blocks: about 3 batches
  Pieces raw(60, 61440);            // a stored file's copy pieces
  raw.push_back(1234);
  Pieces mixed = {1, 2, 3, kBatch - 6, 1, kBatch, 7, kBatch + 1, 5, 32783};  // exactly full, and larger than one
  Pieces tiny(5000, 3);
  return {{"blocks", blocks}, {"raw copy", raw}, {"mixed", mixed}, {"tiny", tiny}, {"one", {17}}, {"none", {}}};
}

TEST(WriteBehind, TheTargetGetsEveryByteInOrder) {
  for (const Shape& shape : Shapes()) {
    const Bytes data = Pattern(size_t(Sum(shape.pieces)));
    DiskStream disk(DiskStream::Partial, INT64_MAX);
    {
      TWriteBehindStream out(disk);
      EXPECT_TRUE(WritePieces(out, data, shape.pieces)) << shape.name;
      EXPECT_EQ(out.Position(), int64_t(data.size())) << shape.name;
      out.Finish();
      EXPECT_FALSE(out.Failed());
    }
    EXPECT_EQ(disk.Content(), data) << shape.name;
  }
}

TEST(WriteBehind, LargeBatchesMeanFewWrites) {
  const Pieces blocks(320, 32783);  // 10.5 MB
  const Bytes data = Pattern(size_t(Sum(blocks)));
  DiskStream disk(DiskStream::Partial, INT64_MAX);
  TWriteBehindStream out(disk);
  WritePieces(out, data, blocks);
  out.Finish();
  EXPECT_EQ(disk.Content(), data);
  EXPECT_LE(disk.calls, int(data.size() / (kBatch - 32783)) + 1);
}

TEST(WriteBehind, AFullTargetKeepsWhatPieceByPieceWritesWouldHaveLeft) {
  for (const Shape& shape : Shapes()) {
    const int64_t total = Sum(shape.pieces);
    if (total == 0) continue;
    const Bytes data = Pattern(size_t(total));
    for (DiskStream::Kind kind : {DiskStream::Partial, DiskStream::Whole}) {
      for (int64_t capacity : {int64_t(0), int64_t(1), int64_t(5000), int64_t(kBatch) - 1, int64_t(kBatch),
                               int64_t(kBatch) + 40000, total / 2, total - 1}) {
        if (capacity >= total) continue;
        const std::string what = std::string(shape.name) + (kind == DiskStream::Whole ? ", whole" : ", partial") +
                                 ", capacity " + std::to_string(capacity);
        DiskStream direct(kind, capacity);
        EXPECT_FALSE(WritePieces(direct, data, shape.pieces)) << what;

        DiskStream disk(kind, capacity);
        TWriteBehindStream out(disk);
        const bool took = WritePieces(out, data, shape.pieces);
        try {
          out.Finish();
          ADD_FAILURE() << what << ": Finish reports nothing";
        } catch (const EWriteError& e) {
          EXPECT_EQ(e.Message(), "Stream write error") << what;
        }
        EXPECT_TRUE(out.Failed()) << what;
        // Once the failure is known, nothing more is taken, and Finish says so again.
        if (!took) {
          EXPECT_EQ(out.Write(data.data(), 1), 0) << what;
        }
        EXPECT_THROW(out.Finish(), EWriteError) << what;
        EXPECT_EQ(disk.Content(), direct.Content()) << what;
      }
    }
  }
}

TEST(WriteBehind, ADestructorWithoutFinishStillWritesEverything) {
  const Pieces blocks(70, 32783);
  const Bytes data = Pattern(size_t(Sum(blocks)));
  DiskStream disk(DiskStream::Partial, INT64_MAX);
  {
    TWriteBehindStream out(disk);
    WritePieces(out, data, blocks);
  }
  EXPECT_EQ(disk.Content(), data);
}

// A target that throws on its n-th write call.
class ThrowingStream : public TMemoryStream {
 public:
  explicit ThrowingStream(int at) : at_(at) {}
  int32_t Write(const void* buffer, int32_t count) override {
    if (++calls_ == at_) throw EStreamError("the target broke");
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int at_;
  int calls_ = 0;
};

TEST(WriteBehind, AnExceptionOfTheTargetIsThrownAgainByFinish) {
  for (int at : {1, 2}) {
    const Pieces blocks(100, 32783);
    const Bytes data = Pattern(size_t(Sum(blocks)));
    ThrowingStream broken(at);
    TWriteBehindStream out(broken);
    WritePieces(out, data, blocks);
    try {
      out.Finish();
      ADD_FAILURE() << "nothing thrown, call " << at;
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "the target broke");
      EXPECT_STREQ(e.ClassName(), "EStreamError");
    }
    EXPECT_EQ(broken.DataSize(), int32_t(at - 1) * kBatch / 32783 * 32783) << "call " << at;
  }
}

TEST(WriteBehind, ReadsNothingAndStartsWhereTheTargetStands) {
  DiskStream disk(DiskStream::Partial, INT64_MAX);
  const Bytes head = Pattern(10);
  disk.WriteBuffer(head.data(), 10);
  TWriteBehindStream out(disk);
  uint8_t byte = 0;
  EXPECT_EQ(out.Read(&byte, 1), 0);
  const Bytes data = Pattern(3 * size_t(kBatch));
  WritePieces(out, data, Pieces(3, kBatch));
  out.Finish();
  Bytes expected = head;
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(disk.Content(), expected);
}

}  // namespace
}  // namespace sfx
