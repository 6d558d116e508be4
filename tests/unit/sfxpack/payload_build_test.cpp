// The authoring side's payload: the same bytes on any number of threads as
// the file sources' own store side writes, the checksum record's entries
// taken on the way, and the CRC-32 join they rest on.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "payload/checksums.h"
#include "payload/codepage_record.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"
#include "platform/host/host.h"
#include "platform/reader.h"
#include "platform/streams.h"
#include "platform/writer.h"
#include "tools/sfxpack/pack/crc32_combine.h"
#include "tools/sfxpack/pack/payload_build.h"
#include "tools/sfxpack/read/checksum_record.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t size, uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  return out;
}

// Text-like bytes that compress: words from a small set.
Bytes Words(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"setup ", "payload ", "file ", "block ", "installer ", "\r\n"};
  Bytes out;
  while (out.size() < size) {
    const char* word = kWords[((seed = seed * 1103515245u + 12345u) >> 24) % 6];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
  }
  out.resize(size);
  return out;
}

TEST(Crc32Combine, GivesTheCrcOfBothPieces) {
  const Bytes all = Noise(3 * BlockBufferSize + 17, 9);
  for (const size_t first : {size_t{0}, size_t{1}, size_t{2}, size_t{63}, size_t{64}, size_t{BlockBufferSize}}) {
    for (const size_t second : {size_t{0}, size_t{1}, size_t{7}, size_t{64}, size_t{1000}, size_t{BlockBufferSize},
                                2 * size_t{BlockBufferSize} + 5}) {
      const uint32_t a = Crc32(all.data(), first);
      const uint32_t b = Crc32(all.data() + first, second);
      EXPECT_EQ(Crc32Combine(a, b, second), Crc32(all.data(), first + second)) << first << " + " << second;
      EXPECT_EQ(Crc32CombineShifted(a, b, Crc32Shift(second)), Crc32(all.data(), first + second));
    }
  }
}

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PayloadBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sfx-payload-build-XXXXXX";
    root_ = mkdtemp(pattern);
    AllocateMatchTable();  // the file sources' own compression codes with it
  }
  void TearDown() override {
    ReleaseMatchTable();
    std::filesystem::remove_all(root_);
  }

  std::string Put(const std::string& name, const Bytes& bytes) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    contents_.push_back(bytes);
    return path;
  }

  // Files of every shape the blocks can take: none, exactly one, one and a
  // byte, many; compressible, partly not (stored blocks), not at all (stored
  // raw however asked); and raw.
  std::vector<PackFile> Files() {
    std::vector<PackFile> files;
    const auto add = [&](const std::string& name, const Bytes& bytes, bool compress) {
      PackFile file;
      file.path = Put(name, bytes);
      file.compress = compress;
      files.push_back(file);
    };
    add("Setup.exe", Words(5000, 1), true);
    add("empty.txt", {}, true);
    add("one-block.txt", Words(BlockBufferSize, 2), true);
    add("one-and-a-byte.txt", Words(BlockBufferSize + 1, 3), true);
    add("many.txt", Words(7 * BlockBufferSize + 123, 4), true);
    add("noise.bin", Noise(3 * BlockBufferSize + 9, 5), true);
    add("raw.bin", Noise(70000, 6), false);
    add("raw-empty.bin", {}, false);
    add("tail.txt", Words(11, 7), true);
    add("half-noise.bin", Joined(Noise(2 * BlockBufferSize + 5, 8), Words(3 * BlockBufferSize, 9)), true);
    return files;
  }

  std::string root_;
  std::vector<Bytes> contents_;
};

// Whether the file source's own compression of the file at `path` is smaller
// than the file: pack stores it raw otherwise.
bool OwnCompressionIsSmaller(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TMemoryStream source, dest;
  if (!bytes.empty()) source.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  source.Seek(0, SeekOrigin::Beginning);
  TCompressStream().CompressData(source, dest, int32_t(bytes.size()));
  return dest.DataSize() < int64_t(bytes.size());
}

// What the file sources write themselves, in design mode, each file to
// compress stored raw where its compressed form would not be smaller: the
// stream every payload of level 1 must equal.
Bytes FileSourcesOwnStream(const std::vector<PackFile>& files) {
  std::unique_ptr<TFrmFiles> form(new TFrmFiles(nullptr));
  form->SetDesigning(true);
  form->SetName("FrmFiles");
  form->SetBounds(319, 318, 340, 246);
  form->SetCaption("Files");
  for (size_t i = 0; i < files.size(); ++i) {
    auto* source = new TFileSource(form.get());
    source->SetName("FileSource" + std::to_string(i + 1));
    source->SetCompress(files[i].compress && OwnCompressionIsSmaller(files[i].path));
    source->SetFileName(files[i].path);
    source->SetExtractedFileName(files[i].path.substr(files[i].path.find_last_of('/') + 1));
    source->SetDesignPosition(int16_t(8 + (i % 6) * 32), int16_t(8 + (i / 6 % 6) * 32));
  }
  TMemoryStream out;
  WriteComponent(out, form.get());
  return Bytes(out.Memory(), out.Memory() + out.DataSize());
}

// A stream that takes what it is given in whatever pieces come.
class TPiecesStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* data, int32_t count) override {
    const auto* in = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), in, in + count);
    ++writes;
    return count;
  }
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(bytes.size()); }
  Bytes bytes;
  int writes = 0;
};

TEST_F(PayloadBuild, EveryNumberOfThreadsWritesTheFileSourcesOwnBytes) {
  const std::vector<PackFile> files = Files();
  const Bytes expected = FileSourcesOwnStream(files);
  for (const int jobs : {1, 2, 3, 16}) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(WritePayload(files, {jobs, false, 1}), expected);
    TPiecesStream streamed;
    bool written = false;
    WritePayload(files, {jobs, false, 1}, streamed, [&] { written = streamed.bytes == expected; });
    EXPECT_TRUE(written) << "all of the stream is out when `written` is called";
  }
  for (const int level : {2, 9}) {
    SCOPED_TRACE(level);
    const Bytes one = WritePayload(files, {1, false, level});
    EXPECT_NE(one, expected);
    EXPECT_LE(one.size(), expected.size());
    for (const int jobs : {2, 16}) EXPECT_EQ(WritePayload(files, {jobs, false, level}), one) << jobs << " threads";
  }
}

// Records of more than the workers' memory holds at once: its pieces come
// round while the writer writes, and every record is still the block's own.
TEST_F(PayloadBuild, APayloadOfManyPiecesIsTheFileSourcesOwn) {
  std::vector<PackFile> files;
  for (uint32_t i = 0; i < 12; ++i) {
    PackFile file;
    // Stored blocks (noise) fill the pieces fastest.
    // Stored blocks (noise) fill the pieces fastest; the words after them
    // keep the file compressed.
    file.path = Put("big" + std::to_string(i) + ".bin",
                    i % 3 == 0 ? Words(300 * 1024 + i, i)
                               : Joined(Noise(1024 * 1024 + 7 * i, 100 + i), Words(512 * 1024, 200 + i)));
    file.compress = true;
    files.push_back(file);
  }
  const Bytes expected = FileSourcesOwnStream(files);
  for (const int jobs : {2, 16}) EXPECT_TRUE(WritePayload(files, {jobs, false, 1}) == expected) << jobs << " threads";
}

// A file to compress whose compressed form would not be smaller (noise, a
// few bytes, nothing) goes raw, at every level and on any number of threads,
// and is said to; none takes more room than its size and a raw value's head.
TEST_F(PayloadBuild, AFileThatWouldNotCompressSmallerIsStoredRaw) {
  const std::vector<PackFile> files = Files();
  const std::vector<bool> expected = {true, false, true, true, true, false, false, false, false, true};
  ASSERT_EQ(files.size(), expected.size());
  for (const int jobs : {1, 16}) {
    for (const int level : {1, 9}) {
      SCOPED_TRACE(std::to_string(jobs) + " threads, level " + std::to_string(level));
      std::vector<bool> compressed;
      const Bytes payload = WritePayload(files, {jobs, false, level, &compressed});
      EXPECT_EQ(compressed, expected);
      const ChecksumRecord record = MakeChecksumRecord({}, payload, kDefaultCodePage);
      ASSERT_EQ(record.files.size(), files.size());
      for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(record.files[i].size, contents_[i].size()) << files[i].path;
    }
  }
  // The payload of the raw ones is their bytes and a head each, nothing more.
  std::vector<PackFile> raw = {files[1], files[5], files[8]};
  for (PackFile& file : raw) file.compress = false;
  std::vector<PackFile> asked = {files[1], files[5], files[8]};
  EXPECT_EQ(WritePayload(asked, {1, false, 9}), WritePayload(raw, {1, false, 9}));
}

// The entries WritePayload gives are what the record made by expanding the
// payload, as the installer reads it, says of each file.
TEST_F(PayloadBuild, ChecksumsAreWhatTheExpandedPayloadHolds) {
  const std::vector<PackFile> files = Files();
  for (const int jobs : {1, 16}) {
    for (const int level : {1, 5}) {
      SCOPED_TRACE(std::to_string(jobs) + " threads, level " + std::to_string(level));
      TPiecesStream streamed;
      const std::vector<CarriedChecksum> checksums = WritePayload(files, {jobs, false, level}, streamed);
      const ChecksumRecord record = MakeChecksumRecord({}, streamed.bytes, kDefaultCodePage);
      EXPECT_EQ(checksums, record.files);
      ASSERT_EQ(checksums.size(), contents_.size());
      for (size_t i = 0; i < checksums.size(); ++i) {
        EXPECT_EQ(checksums[i].size, contents_[i].size()) << files[i].path;
        EXPECT_EQ(checksums[i].crc, Crc32(contents_[i].data(), contents_[i].size())) << files[i].path;
      }
    }
  }
}

TEST_F(PayloadBuild, AFileThatCannotBeReadFailsOnEveryNumberOfThreads) {
  std::vector<PackFile> files = Files();
  files[4].size = 10 * BlockBufferSize;  // more than it holds: the read falls short
  for (const int jobs : {1, 16}) {
    TPiecesStream streamed;
    try {
      WritePayload(files, {jobs, false, 1}, streamed);
      ADD_FAILURE() << jobs << " threads: no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read " + files[4].path) << jobs << " threads";
    }
  }
}

// A zstd payload: the compressed files one stream, the raw ones as they are;
// read as the installer reads it (with its zstd reading), every file is what
// was packed, at any level and on any number of threads.
TEST_F(PayloadBuild, AZstdPayloadReadsBackAsPacked) {
  const std::vector<PackFile> files = Files();
  const Bytes level9 = WritePayload(files, {1, false, 9});
  for (const int level : {1, 19, 22}) {
    SCOPED_TRACE("level " + std::to_string(level));
    TPiecesStream streamed;
    const std::vector<CarriedChecksum> checksums = WritePayload(files, {16, false, level, nullptr, true}, streamed);
    EXPECT_EQ(WritePayload(files, {1, false, level, nullptr, true}), streamed.bytes) << "one thread";
    if (level >= 19) {
      EXPECT_LT(streamed.bytes.size(), level9.size());
    }
    {
      TZstdPayload zstd(ZstdRecord{});
      EXPECT_EQ(MakeChecksumRecord({}, streamed.bytes, kDefaultCodePage).files, checksums);
      EXPECT_TRUE(zstd.Complete());
    }
    // Without it the pieces are taken for PMCS10 streams.
    EXPECT_THROW(MakeChecksumRecord({}, streamed.bytes, kDefaultCodePage), Exception);
    ASSERT_EQ(checksums.size(), contents_.size());
    for (size_t i = 0; i < checksums.size(); ++i) {
      EXPECT_EQ(checksums[i].size, contents_[i].size()) << files[i].path;
      EXPECT_EQ(checksums[i].crc, Crc32(contents_[i].data(), contents_[i].size())) << files[i].path;
    }
  }
}

// The installer's own file sources write a zstd payload's files into the
// temporary folder through its one write path, as packed.
TEST_F(PayloadBuild, TheFileSourcesExtractAZstdPayload) {
  const std::vector<PackFile> files = Files();
  const Bytes payload = WritePayload(files, {1, false, 19, nullptr, true});
  const std::string temp = root_ + "/temp";
  std::filesystem::create_directories(temp);
  os::host::SetTempPath(temp + "\\");
  {
    TZstdPayload zstd(ZstdRecord{});
    TCustomMemoryStream stream(payload.data(), int32_t(payload.size()));
    TFrmFiles form(nullptr);
    ReadComponent(stream, &form);
    EXPECT_TRUE(zstd.Complete());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].path.substr(files[i].path.find_last_of('/') + 1);
    std::ifstream in(temp + "/" + name, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == contents_[i]) << name;
  }
}

}  // namespace
}  // namespace sfx
