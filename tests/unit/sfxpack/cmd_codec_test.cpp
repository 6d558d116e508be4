// sfxpack compress / expand over files: round trips, errors that name the file, no partial output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/exceptions.h"
#include "tests/support/codec_test_support.h"
#include "tools/sfxpack/cmd_codec.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

// Runs RunCompress and RunExpand on real files in a folder of the test's own and judges them by
// what is on disk afterwards and by the exception message. SetUp empties and creates the folder,
// TearDown removes it, and Write and Read move whole byte vectors in and out of it. Failure turns
// a thrown Exception into its text, so that error cases can be compared like values. The tests
// cover round trips, errors, and the replacing of an output that already exists.
class SfxpackCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("sfx_cmd_codec_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run left under the same name; a folder that does not
    // exist is no error here.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a command opens it.
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream file(Path(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  // The message of the Exception that f throws ("" when it throws none).
  template <typename F>
  static std::string Failure(F f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }

  fs::path folder_;
};

TEST_F(SfxpackCodec, RoundTripsFilesOfManySizes) {
  for (size_t n : {size_t(0), size_t(3), size_t(32783), size_t(32784), size_t(200000)}) {
    SCOPED_TRACE(n);
    const Bytes input = StructuredBytes(n, uint32_t(n));
    Write("in.bin", input);
    ASSERT_EQ(RunCompress(Path("in.bin"), Path("in.pmcs")), 0);
    const Bytes packed = Read("in.pmcs");
    // Must stop the test when it fails: the next line takes six bytes from the start of packed.
    ASSERT_GE(packed.size(), 10u);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), Repeat("PMCS10", 1));
    ASSERT_EQ(RunExpand(Path("in.pmcs"), Path("out.bin")), 0);
    EXPECT_EQ(Read("out.bin"), input);
  }
  Write("abc", Repeat("abc", 1));
  RunCompress(Path("abc"), Path("abc.pmcs"));
  // After the six signature bytes come two 32-bit numbers: 8 is the count of bytes that follow the
  // first, 4 the count that follow the second (80 61 62 63).
  EXPECT_EQ(ToHex(Read("abc.pmcs")), "50 4D 43 53 31 30 08 00 00 00 04 00 00 00 80 61 62 63");
}

TEST_F(SfxpackCodec, ErrorsNameTheFileAndLeaveNoPartialOutput) {
  Write("foreign", Repeat("PMCS11 and more", 1));
  // The numbers promise 4 bytes after them but 2 are there, so the stream ends too early.
  Write("cut.pmcs", Hex("50 4D 43 53 31 30 08 00 00 00 04 00 00 00 80 61"));
  Write("damaged.pmcs", Hex("50 4D 43 53 31 30 09 00 00 00 05 00 00 00 40 80 00 00 13"));
  const struct {
    const char* name;
    bool compress;
    std::string in, out, message;
  } cases[] = {
      {"missing input", true, Path("missing"), Path("out"), "cannot open " + Path("missing") + ": No such file or directory"},
      {"foreign stream", false, Path("foreign"), Path("out"), Path("foreign") + ": Wrong file type"},
      {"cut short", false, Path("cut.pmcs"), Path("out"), Path("cut.pmcs") + ": Stream read error"},
      {"damaged block", false, Path("damaged.pmcs"), Path("out"), Path("damaged.pmcs") + ": Compressed data is damaged"},
      {"output folder missing", true, Path("foreign"), Path("no/such/out"),
       "cannot create " + Path("no/such/out") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message =
        Failure([&] { c.compress ? RunCompress(c.in, c.out) : RunExpand(c.in, c.out); });
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(fs::exists(c.out));
    EXPECT_FALSE(fs::exists(c.out + ".sfxpack-part"));
  }
}

TEST_F(SfxpackCodec, ReplacesAnOlderOutputOnlyWhenDone) {
  Write("out", Repeat("old", 1));
  Write("foreign", Repeat("not a stream", 1));
  EXPECT_NE(Failure([&] { RunExpand(Path("foreign"), Path("out")); }), "");
  // The failed run must leave the old bytes under the output's name.
  EXPECT_EQ(Read("out"), Repeat("old", 1)) << "a failed run keeps the old file";
  // Another name of the old file keeps it: the new one is a file of its own.
  fs::create_hard_link(Path("out"), Path("old link"));
  Write("in", Repeat("new data ", 100));
  RunCompress(Path("in"), Path("packed"));
  RunExpand(Path("packed"), Path("out"));
  EXPECT_EQ(Read("out"), Repeat("new data ", 100));
  EXPECT_EQ(Read("old link"), Repeat("old", 1));
  EXPECT_FALSE(fs::exists(Path("out") + ".sfxpack-part")) << "no part file is left";
  // Two names shared the old file before the expand; one is left, which shows that "out" was
  // replaced and not rewritten in place.
  EXPECT_EQ(fs::hard_link_count(Path("old link")), 1u);
}

}  // namespace
}  // namespace sfx::testing
