// File source records as the writer writes them: property order and
// omission rules as hex, and payloads written from state read back to it,
// the demo installer's among them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "compression/lzrw1kh.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "platform/exitchain.h"
#include "platform/host/host.h"
#include "platform/reader.h"
#include "platform/streams.h"
#include "platform/writer.h"
#include "tests/support/host_folders.h"
#include "tests/support/stream_bytes.h"

namespace sfx {
namespace {

using test::Hex;

class FileSourceRecords : public test::HostFolders {
 protected:
  // The hex of one file source record written by the writer.
  std::string Record(const std::function<void(TFileSource&)>& setUp) {
    TFrmFiles form(nullptr);
    form.SetDesigning(true);
    auto* source = new TFileSource(&form);
    source->SetName("F");
    setUp(*source);
    TMemoryStream stream;
    {
      TWriter writer(stream);
      std::vector<TComponent*> none;
      (void)none;
      writer.WriteRootComponent(source);
    }
    return Hex(stream.Memory() + 4, size_t(stream.DataSize() - 4));
  }
  static std::string Name(const std::string& s) {
    std::string bytes(1, char(s.size()));
    bytes += s;
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
};

TEST_F(FileSourceRecords, PropertyOrderAndOmissionRules) {
  const std::string head = Name("TFileSource") + " " + Name("F");
  const std::string emptyData = Name("FileData") + " 0A 00 00 00 00";
  // Compress false is written (tag 8); no DisplayLabel, no FileName for a missing file; no Left at 0.
  EXPECT_EQ(Record([](TFileSource&) {}), head + " " + Name("Compress") + " 08 " + emptyData + " 00 00");
  // Tag comes first; a position of -1 is written as 65535.
  EXPECT_EQ(Record([](TFileSource& s) {
              s.SetTag(5);
              s.SetDesignPosition(-1, 0);
            }),
            head + " " + Name("Tag") + " 02 05 " + Name("Compress") + " 08 " + Name("Left") + " 04 FF FF 00 00 " +
                emptyData + " 00 00");
  // A stored file: Compress, FileName, ExtractedFileName, Left, Top, FileData.
  const std::string path = root_ + "/x.bin";
  std::ofstream(path, std::ios::binary) << "xyz";
  EXPECT_EQ(Record([&](TFileSource& s) {
              s.SetCompress(true);
              s.SetFileName(path);
              s.SetExtractedFileName("X.bin");
              s.SetDesignPosition(80, 16);
            }),
            head + " " + Name("Compress") + " 09 " + Name("FileName") + " 06 " + Name(path) + " " +
                Name("ExtractedFileName") + " 06 " + Name("X.bin") + " " + Name("Left") + " 02 50 " +
                Name("Top") + " 02 10 " + Name("FileData") + " 0A 12 00 00 00 " +
                "50 4D 43 53 31 30 08 00 00 00 04 00 00 00 80 78 79 7A 00 00");
}

TEST_F(FileSourceRecords, PayloadWrittenFromStateReadsBackToThatState) {
  std::ofstream(root_ + "/a.txt", std::ios::binary) << std::string(5000, 'q');
  TFrmFiles written(nullptr);
  written.SetDesigning(true);
  written.SetName("FrmFiles");
  written.SetBounds(319, 318, 340, 246);
  written.SetCaption("Files");
  for (int i = 1; i <= 3; ++i) {
    auto* s = new TFileSource(&written);
    s->SetName("FileSource" + std::to_string(i));
    s->SetCompress(i != 2);
    s->SetFileName(root_ + "/a.txt");
    s->SetExtractedFileName("N" + std::to_string(i));
    s->SetDesignPosition(int16_t(8 * i), int16_t(200 - i));
  }
  TMemoryStream first;
  WriteComponent(first, &written);

  first.SetPosition(0);
  TFrmFiles read(nullptr);
  read.SetDesigning(true);  // read as a designer does: nothing is extracted,
  read.SetName("FrmFiles");  // and the root keeps the name it has
  ReadComponent(first, &read);
  ASSERT_EQ(read.ComponentCount(), 3);
  for (int i = 0; i < 3; ++i) {
    auto* a = static_cast<TFileSource*>(written.Components(i));
    auto* b = static_cast<TFileSource*>(read.Components(i));
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->Compress(), a->Compress());
    EXPECT_EQ(b->StoredFileName(), a->StoredFileName());
    EXPECT_EQ(b->ExtractedFileName(), a->ExtractedFileName());
    EXPECT_EQ(b->DesignLeft(), a->DesignLeft());
    EXPECT_EQ(b->DesignTop(), a->DesignTop());
  }
  EXPECT_EQ(read.FileSource2, read.Components(1));
  EXPECT_EQ(read.Width(), 340);
  EXPECT_EQ(read.Caption(), "Files");
  // Written again from the state read, the same bytes.
  TMemoryStream second;
  WriteComponent(second, &read);
  ASSERT_EQ(second.DataSize(), first.DataSize());
  EXPECT_EQ(std::memcmp(second.Memory(), first.Memory(), size_t(first.DataSize())), 0);
}

TEST_F(FileSourceRecords, MissingFileStoresAnEmptyBlockAndSaysSo) {
  testing::internal::CaptureStderr();
  const std::string record = Record([&](TFileSource& s) { s.SetFileName(root_ + "/gone.txt"); });
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "F cannot store file: " + root_ + "/gone.txt (file is missing)\n");
  EXPECT_EQ(record.find(Name("FileName")), std::string::npos);
  EXPECT_NE(record.find(Name("FileData") + " 0A 00 00 00 00"), std::string::npos);
}

}  // namespace
}  // namespace sfx

namespace sfx {
namespace {

// The demo installer's payload, as the Windows build made it from the files
// in its demo folder: read as a designer reads it and written again from the
// file sources' state, it comes back byte for byte.
TEST(DemoPayload, WritesBackByteForByte) {
  const std::filesystem::path folder = SFX_WIN32_RESOURCES;
  if (!std::filesystem::exists(folder / "TFRMFILES.bin")) GTEST_SKIP() << "no Windows build beside this one";
  os::host::Reset();
  if (!ExitProc()) AllocateMatchTable();
  std::ifstream in(folder / "TFRMFILES.bin", std::ios::binary);
  const std::vector<uint8_t> original{std::istreambuf_iterator<char>(in), {}};
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder / "demo");  // the stored file names are relative to it
  TMemoryStream source;
  source.WriteBuffer(original.data(), int32_t(original.size()));
  source.SetPosition(0);
  TFrmFiles form(nullptr);
  form.SetDesigning(true);
  form.SetName("FrmFiles");
  ReadComponent(source, &form);
  EXPECT_EQ(form.ComponentCount(), 15);
  ASSERT_NE(form.FileSource2, nullptr);
  EXPECT_EQ(form.FileSource2->ExtractedFileName(), "Setup.exe");
  TMemoryStream written;
  WriteComponent(written, &form);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(size_t(written.DataSize()), original.size());
  EXPECT_EQ(std::memcmp(written.Memory(), original.data(), original.size()), 0);
}

}  // namespace
}  // namespace sfx
