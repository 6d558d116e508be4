// Streams and file helpers, on whichever backend the build has: the host's
// POSIX files, or the real Windows calls under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// Counts the pieces a copy moves.
class RecordingStream : public TMemoryStream {
 public:
  // Logs the size asked for, before the read and whatever it then delivers, so a short read still
  // shows its full request. Reads reach this log only because the stream code calls the virtual
  // Read.
  int32_t Read(void* buffer, int32_t count) override {
    reads.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<int32_t> reads;
};

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so the two tests of this fixture never share a
    // folder.
    dir_ = fs::temp_directory_path() / ("sfx-streams-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error_code the filesystem calls report a failure here instead of throwing. That
    // matters because "readonly" need not exist. The permissions come back first, since a folder
    // without owner rights could not be emptied.
    std::error_code ignored;
    fs::permissions(dir_ / "readonly", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  // A file that cannot be opened also gives an empty string, so an empty result alone does not
  // prove that the file is there. Binary mode keeps line ends as they are on disk.
  std::string Contents(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST(MemoryStream, GrowsInSteps_SetSizeDiscardsAndRewinds) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(stream.Capacity(), 8192);
  EXPECT_EQ(stream.Position(), 3);
  std::string big(20000, 'x');
  stream.WriteBuffer(big.data(), int32_t(big.size()));
  // 20003 bytes need at least three steps of 8192, which is 24576. Only the multiple is checked,
  // so growing by more steps at once would pass too.
  EXPECT_EQ(stream.Capacity() % 8192, 0);
  EXPECT_EQ(stream.Size(), 20003);
  // The size drops from 20003 to 10, yet the old bytes are not kept: "abcxxxxxxx" would remain
  // after a mere cut, and ten zero bytes are expected below.
  stream.SetSize(10);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 10), std::string(10, '\0'));
  EXPECT_THROW(stream.SetSize(-1), EStreamError);
  try {
    // The cast comes before the addition, because INT32_MAX + 1 would overflow a plain int. The
    // result is the first size past what 32 bits can hold.
    stream.SetSize(int64_t(INT32_MAX) + 1);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Out of memory while expanding memory stream");
  }
}

TEST(MemoryStream, SeekFromEveryOrigin) {
  TMemoryStream stream;
  stream.WriteBuffer("0123456789", 10);
  EXPECT_EQ(stream.Seek(2, SeekOrigin::Beginning), 2);
  EXPECT_EQ(stream.Seek(3, SeekOrigin::Current), 5);
  // An offset from the end is added to the size: 10 - 1 = 9, the index of the last byte.
  EXPECT_EQ(stream.Seek(-1, SeekOrigin::End), 9);
  char c;
  EXPECT_EQ(stream.Read(&c, 1), 1);
  EXPECT_EQ(c, '9');
  EXPECT_EQ(stream.Read(&c, 1), 0);  // a plain read at the end moves nothing
}

TEST(CustomMemoryStream, ViewsBytesItDoesNotOwnAndHandsThemOutInPlace) {
  // The view keeps this very address, as the pointer comparisons below show, so the array must
  // outlive it.
  const uint8_t bytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  TCustomMemoryStream view(bytes, 10);
  EXPECT_EQ(view.Size(), 10);
  EXPECT_EQ(view.HeldBytes(), bytes);
  EXPECT_EQ(view.Memory(), bytes);
  EXPECT_EQ(view.Seek(2, SeekOrigin::Beginning), 2);
  EXPECT_EQ(view.Seek(3, SeekOrigin::Current), 5);
  EXPECT_EQ(view.Seek(-1, SeekOrigin::End), 9);
  // From 9, a step of -20 would land at -11. The position stops at 0 and the call returns that,
  // with no exception.
  EXPECT_EQ(view.Seek(-20, SeekOrigin::Current), 0);
  char buffer[12] = {};
  EXPECT_EQ(view.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(view.Read(buffer, 12), 6);  // a plain read may deliver less
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(view.Read(buffer, 1), 0);
  // Only two bytes are left from here, so a request for three has to fail.
  view.SetPosition(8);
  EXPECT_THROW(view.ReadBuffer(buffer, 3), EReadError);
  EXPECT_EQ(view.Position(), 10);  // what it could deliver is consumed
  // Write signals a refusal by returning 0; WriteBuffer turns the same refusal into an exception.
  EXPECT_EQ(view.Write("x", 1), 0);
  EXPECT_THROW(view.WriteBuffer("x", 1), EWriteError);
  EXPECT_EQ(bytes[0], '0');
  // Streams that are no views hand out nothing in place: a memory stream's
  // class may be derived from to change what Read delivers.
  TMemoryStream memory;
  memory.WriteBuffer("abc", 3);
  EXPECT_EQ(memory.HeldBytes(), nullptr);
}

TEST(Stream, ReadAndWriteExactlyFailWithTheirMessages) {
  TMemoryStream stream;
  stream.WriteBuffer("ab", 2);
  stream.SetPosition(0);
  char buffer[3];
  try {
    stream.ReadBuffer(buffer, 3);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  // A stream that takes nothing.
  class Full : public TMemoryStream {
    // WriteBuffer goes through the virtual Write and compares its result with the count asked for,
    // so returning 0 is enough to make it throw.
    int32_t Write(const void*, int32_t) override { return 0; }
  } full;
  try {
    full.WriteBuffer("x", 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

TEST(Stream, CopyFromMovesPiecesOfAtMost61440Bytes) {
  RecordingStream source;
  std::string data(150000, 'd');
  // A last byte unlike all the others makes a lost or misplaced end of the data show in the
  // comparison.
  data[149999] = 'e';
  source.WriteBuffer(data.data(), int32_t(data.size()));
  // Writing left the position at the end, and a copy with a nonzero count starts from where the
  // source stands.
  source.SetPosition(0);
  TMemoryStream dest;
  EXPECT_EQ(dest.CopyFrom(source, 150000), 150000);
  // Two full pieces make 122880 bytes, and 150000 - 122880 leaves 27120 for the last request.
  EXPECT_EQ(source.reads, (std::vector<int32_t>{61440, 61440, 27120}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.Memory()), size_t(dest.DataSize())), data);
  // A count of 0 copies the whole source from its start.
  source.SetPosition(100);
  TMemoryStream whole;
  EXPECT_EQ(whole.CopyFrom(source, 0), 150000);
  // More than the source holds fails after what it could copy.
  source.SetPosition(0);
  TMemoryStream partial;
  EXPECT_THROW(partial.CopyFrom(source, 200000), EReadError);
  // The third piece asks for 61440 bytes but finds 27120. That read throws before anything of the
  // piece is written, so just the two full pieces arrive.
  EXPECT_EQ(partial.DataSize(), 122880);
}

TEST_F(Files, FileStreamOpensExistingFilesOnlyAndWithoutSharing) {
  const std::string path = Path("data.bin");
  try {
    TFileStream missing(path, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + path);
  }
  // Opening for writing does not create a file, so it has to exist before the stream is made.
  ASSERT_TRUE(FileCreateTruncate(path));
  {
    TFileStream out(path, fmOpenWrite);
    out.WriteBuffer("hello world", 11);
    EXPECT_EQ(out.Size(), 11);
    // The second open fails while out is alive, even though it only wants to read. The end of the
    // block closes out, and without that the open of in below would fail as well.
    EXPECT_THROW(TFileStream(path, fmOpenRead), EFOpenError);  // no sharing
    char c;
    EXPECT_EQ(out.Read(&c, 1), 0);  // a failed system read counts as 0 bytes
  }
  TFileStream in(path, fmOpenRead);
  char buffer[5];
  // "hello " takes six bytes, so offset 6 is the start of "world".
  in.Seek(6, SeekOrigin::Beginning);
  in.ReadBuffer(buffer, 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(in.Write("x", 1), 0);  // opened for reading only
  EXPECT_THROW(in.WriteBuffer("x", 1), EWriteError);
}

TEST_F(Files, ExistsDeleteCreateAndNameParts) {
  const std::string file = Path("a.txt");
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(FileExists(dir_.string()));  // a folder is not a file
  ASSERT_TRUE(FileCreateTruncate(file));
  EXPECT_TRUE(FileExists(file));
  { std::ofstream(file, std::ios::binary) << "old"; }
  // Creating over an existing file succeeds and empties it, so "old" is gone.
  ASSERT_TRUE(FileCreateTruncate(file));
  EXPECT_EQ(Contents("a.txt"), "");
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(DeleteFile(file));
  // Parent folders are not created on the way, and the failure comes back as false, not as an
  // exception.
  EXPECT_FALSE(FileCreateTruncate(Path("no/such/folder/x")));

  const std::pair<const char*, const char*> names[] = {
      {"C:\\TEMP\\Setup.exe", "Setup.exe"}, {"C:Setup.exe", "Setup.exe"}, {"Setup.exe", "Setup.exe"},
      {"C:\\TEMP\\", ""}, {"a\\b:c", "c"}};
  // The name starts after the last backslash or colon, whichever comes later: "a\b:c" gives "c". A
  // path that ends in a separator has an empty name.
  for (const auto& [path, name] : names) EXPECT_EQ(ExtractFileName(path), name) << path;
  // A name longer than 255 characters is cut: 300 go in and 255 come out.
  EXPECT_EQ(ExtractFileName("x:" + std::string(300, 'n')).size(), 255u);
  // The path part keeps its closing separator, so path and name joined give the original back,
  // unless the name was cut.
  EXPECT_EQ(ExtractFilePath("C:\\TEMP\\Setup.exe"), "C:\\TEMP\\");
  EXPECT_EQ(ExtractFilePath("C:Setup.exe"), "C:");
  EXPECT_EQ(ExtractFilePath("Setup.exe"), "");
}

TEST(ResourceStream, MissingResourceNamesItself) {
  try {
    TResourceStream stream("NOSUCHRESOURCE");
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource NOSUCHRESOURCE not found");
  }
}

}  // namespace
}  // namespace sfx
