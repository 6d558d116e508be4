// The coded blocks' records: taken by many threads, kept until the writer has
// passed them, and the pieces used again after that.
#include "tools/sfxpack/pack/record_arena.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <vector>

namespace sfx {
namespace {

struct Taken {
  uint8_t* at;
  size_t length;
};

// Block b's record is b's bytes: its own fill, so a record written over by
// another shows.
void Fill(const Taken& record, size_t block) { std::memset(record.at, int(block * 7 + 1), record.length); }
bool Intact(const Taken& record, size_t block) {
  for (size_t i = 0; i < record.length; ++i)
    if (record.at[i] != uint8_t(block * 7 + 1)) return false;
  return true;
}

// One thread takes the records of blocks 0, 1, 2 ... while the writer stays
// `lag` blocks behind; every record the writer has not passed must still hold
// its bytes when the writer comes to it.
TEST(RecordArena, ARecordStaysUntilTheWriterHasPassedIt) {
  for (const size_t lag : {size_t{0}, size_t{1}, size_t{3}, size_t{10}, size_t{40}}) {
    SCOPED_TRACE(lag);
    RecordArena arena(256);
    std::map<size_t, Taken> live;
    for (size_t block = 0; block < 2000; ++block) {
      const size_t written = block > lag ? block - lag : 0;
      // The writer takes the blocks before `written`: each as it was left.
      while (!live.empty() && live.begin()->first < written) {
        ASSERT_TRUE(Intact(live.begin()->second, live.begin()->first)) << "block " << live.begin()->first;
        live.erase(live.begin());
      }
      const Taken record{arena.Take(block, 1 + (block * 37) % 200, written), 1 + (block * 37) % 200};
      Fill(record, block);
      live[block] = record;
    }
    for (const auto& [block, record] : live) ASSERT_TRUE(Intact(record, block)) << "block " << block;
    // The pieces come round: what is held is about the lag's worth, not all
    // 2000 records (about 200 KB, 800 pieces).
    EXPECT_LE(arena.PieceCount(), 2 + lag) << "pieces are used again";
  }
}

// Many threads at once, the writer never passing any block: every record
// is room of its own.
TEST(RecordArena, ThreadsTakeRecordsOfTheirOwn) {
  RecordArena arena(4096);
  constexpr size_t kBlocks = 20000;
  std::vector<Taken> records(kBlocks);
  std::atomic<size_t> next{0};
  RunInParallel(8, [&](int) {
    for (size_t block; (block = next++) < kBlocks;) {
      records[block] = {arena.Take(block, 1 + block % 300, 0), 1 + block % 300};
      Fill(records[block], block);
    }
  });
  for (size_t block = 0; block < kBlocks; ++block) ASSERT_TRUE(Intact(records[block], block)) << "block " << block;
}

}  // namespace
}  // namespace sfx
