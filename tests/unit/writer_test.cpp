// The component-stream writer: value encodings, omission rules and property
// order, as hex tables; and round trips through the reader.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
#include "tests/support/stream_bytes.h"

namespace sfx {
namespace {

using test::Hex;

// Runs a callback against a writer on a memory stream and returns the bytes as spaced hex, which
// the encoding tests compare with literal strings. The fixture below does the same for a single
// file source, with a temporary folder for the files it stores. Later tests write whole
// components, read them into a second form and write that again, expecting identical bytes. The
// last one does this with a real payload and is skipped where that payload is absent.
std::string Written(const std::function<void(TWriter&)>& write) {
  TMemoryStream stream;
  {
    TWriter writer(stream);
    write(writer);
    writer.FlushBuffer();
  }
  return Hex(stream.Memory(), size_t(stream.DataSize()));
}

// A value takes the narrowest signed form that holds it, low byte first after the tag. 127 fits
// one byte (02 7F), 128 needs two (03 80 00), and 65535 is beyond the signed 16-bit range, so it
// takes four (04 FF FF 00 00).
TEST(Writer, IntegerWidths) {
  const std::pair<int32_t, const char*> cases[] = {
      {127, "02 7F"},         {128, "03 80 00"},    {-128, "02 80"},          {-129, "03 7F FF"},
      {32767, "03 FF 7F"},    {32768, "04 00 80 00 00"}, {-32768, "03 00 80"}, {-32769, "04 FF 7F FF FF"},
      {65535, "04 FF FF 00 00"},
  };
  for (const auto& [value, hex] : cases) EXPECT_EQ(Written([&](TWriter& w) { w.WriteInteger(value); }), hex) << value;
}

TEST(Writer, StringsIdentifiersNamesAndSets) {
  // 255 is the longest text a one-byte length can describe. One character more switches to tag 0C
  // with a four-byte length, 256 being 00 01 00 00.
  const std::string s255(255, 'a'), s256(256, 'a');
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s255); }).substr(0, 5), "06 FF");
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s256); }).substr(0, 14), "0C 00 01 00 00");
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(""); }), "06 00");
  // TRUE, false and Nil are matched without regard to case and become a single tag byte; other
  // identifiers are written as tag 07, a length and the text.
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("TRUE"); }), "09");
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("false"); }), "08");
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("Nil"); }), "0D");
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("bsNone"); }), "07 06 62 73 4E 6F 6E 65");
  const TypeInfo none{TypeKind::Enumeration, "TNone"};
  // An empty set is its tag followed directly by the empty name that ends the list.
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteSet(none, 0); }), "0B 00");
  const std::string long300(300, 'n');
  const std::string name = Written([&](TWriter& w) { w.WriteName(long300); });
  // The 300 characters are cut to 255: one length byte plus 255 characters is 256 bytes, at three
  // hex characters each less the last space, 767 in all.
  EXPECT_EQ(name.size(), 256u * 3 - 1);
  EXPECT_EQ(name.substr(0, 2), "FF");
}

class FileSourceRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    os::host::Reset();
    // mkdtemp writes the final name into this array, so it must be writable and not a pointer to a
    // literal.
    char pattern[] = "/tmp/sfx-writer-XXXXXX";
    root_ = mkdtemp(pattern);
    // The match table is allocated only while no exit procedure is set, so a test that finds one
    // set does not allocate it again.
    if (!ExitProc()) AllocateMatchTable();
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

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
    // Drops the four bytes that precede the class name, so that expected strings can start at
    // Name("TFileSource").
    return Hex(stream.Memory() + 4, size_t(stream.DataSize() - 4));
  }
  // A length byte and then the text, so "F" gives "01 46". One byte holds the length, so the text
  // must stay within 255 characters.
  static std::string Name(const std::string& s) {
    std::string bytes(1, char(s.size()));
    bytes += s;
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  std::string root_;
};

TEST_F(FileSourceRecords, PropertyOrderAndOmissionRules) {
  const std::string head = Name("TFileSource") + " " + Name("F");
  // Tag 0A with a four-byte size of zero: the block is written even when there is nothing to
  // store.
  const std::string emptyData = Name("FileData") + " 0A 00 00 00 00";
  // Compress false is written (tag 8); no DisplayLabel, no FileName for a missing file; no Left at 0.
  EXPECT_EQ(Record([](TFileSource&) {}), head + " " + Name("Compress") + " 08 " + emptyData + " 00 00");
  // Tag comes first; a position of -1 is written as 65535.
  EXPECT_EQ(Record([](TFileSource& s) {
              // Top is 0 here and so is left out, like Left in the case above.
              s.SetTag(5);
              s.SetDesignPosition(-1, 0);
            }),
            head + " " + Name("Tag") + " 02 05 " + Name("Compress") + " 08 " + Name("Left") + " 04 FF FF 00 00 " +
                emptyData + " 00 00");
  // A stored file: Compress, FileName, ExtractedFileName, Left, Top, FileData.
  const std::string path = root_ + "/x.bin";
  // The temporary stream closes at the end of this statement, so the content is on disk before
  // Record reads the file.
  std::ofstream(path, std::ios::binary) << "xyz";
  EXPECT_EQ(Record([&](TFileSource& s) {
              s.SetCompress(true);
              s.SetFileName(path);
              s.SetExtractedFileName("X.bin");
              // 80 and 16 appear below as 02 50 and 02 10. The block size 12 00 00 00 is 18, the
              // number of bytes from 50 4D up to the closing 00 00.
              s.SetDesignPosition(80, 16);
            }),
            head + " " + Name("Compress") + " 09 " + Name("FileName") + " 06 " + Name(path) + " " +
                Name("ExtractedFileName") + " 06 " + Name("X.bin") + " " + Name("Left") + " 02 50 " +
                Name("Top") + " 02 10 " + Name("FileData") + " 0A 12 00 00 00 " +
                "50 4D 43 53 31 30 08 00 00 00 04 00 00 00 80 78 79 7A 00 00");
}

// A class whose byte block rewinds its stream after writing, and whose
// integer property has no default.
class TRewinder : public TComponent {
  SFX_CLASS(TRewinder)
 public:
  using TComponent::TComponent;
  int32_t Value() const { return value; }
  void SetValue(int32_t v) { value = v; }
  void DeclareExtraProperties(TFiler& filer) override {
    filer.DeclareByteBlockProperty("Data", {}, Bind<&TRewinder::WriteData>(this), true);
  }
  void WriteData(TStream& stream) {
    stream.WriteBuffer("0123456789", 10);
    // Leaves the position at 0 with ten bytes written, so a size taken from the position would
    // come out as 0.
    stream.SetPosition(0);
  }
  int32_t value = 0;
};
const PropInfo kRewinderProps[] = {OrdProp("Value", &IntegerType, OrdGet<&TRewinder::Value>, OrdSet<&TRewinder::SetValue>)};
const ClassInfo TRewinder::classInfo{.name = "TRewinder", .parent = &TComponent::classInfo, .props = kRewinderProps};

TEST(Writer, ByteBlockSizeCountsEverythingWrittenAndNoDefaultMarkerIsLeftOut) {
  TRewinder r(nullptr);
  r.SetName("R");
  // INT32_MIN is the value that marks "no default". A property holding it is left out, whereas 0
  // is written further down because no default was declared for it to match.
  r.value = INT32_MIN;
  TMemoryStream stream;
  WriteComponent(stream, &r);
  const std::string hex = Hex(stream.Memory(), size_t(stream.DataSize()));
  EXPECT_EQ(hex.find("05 56 61 6C 75 65"), std::string::npos);  // no "Value" record
  // The size after tag 0A is 0A 00 00 00, all ten bytes, despite the rewind.
  EXPECT_NE(hex.find("04 44 61 74 61 0A 0A 00 00 00 30 31 32"), std::string::npos);
  r.value = 0;
  TMemoryStream again;
  WriteComponent(again, &r);
  EXPECT_NE(Hex(again.Memory(), size_t(again.DataSize())).find("05 56 61 6C 75 65 02 00"), std::string::npos);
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
    // The second source is stored uncompressed and the other two compressed, so both kinds of
    // block make the round trip.
    s->SetCompress(i != 2);
    s->SetFileName(root_ + "/a.txt");
    s->SetExtractedFileName("N" + std::to_string(i));
    s->SetDesignPosition(int16_t(8 * i), int16_t(200 - i));
  }
  TMemoryStream first;
  WriteComponent(first, &written);

  // Writing left the position at the end; reading has to start from the first byte.
  first.SetPosition(0);
  TFrmFiles read(nullptr);
  read.SetDesigning(true);  // read as a designer does: nothing is extracted,
  read.SetName("FrmFiles");  // and the root keeps the name it has
  ReadComponent(first, &read);
  // Stops the test here on a wrong count, since the loop below indexes three components in both
  // forms.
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
  // Reading also sets the form's own field to the component that bears its name.
  EXPECT_EQ(read.FileSource2, read.Components(1));
  EXPECT_EQ(read.Width(), 340);
  EXPECT_EQ(read.Caption(), "Files");
  // Written again from the state read, the same bytes.
  TMemoryStream second;
  WriteComponent(second, &read);
  // Sizes must match before memcmp, which reads first.DataSize() bytes from both buffers.
  ASSERT_EQ(second.DataSize(), first.DataSize());
  EXPECT_EQ(std::memcmp(second.Memory(), first.Memory(), size_t(first.DataSize())), 0);
}

TEST_F(FileSourceRecords, MissingFileStoresAnEmptyBlockAndSaysSo) {
  testing::internal::CaptureStderr();
  const std::string record = Record([&](TFileSource& s) { s.SetFileName(root_ + "/gone.txt"); });
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "F cannot store file: " + root_ + "/gone.txt (file is missing)\n");
  // A missing file loses its FileName record too, although the name was set; only the empty data
  // block remains.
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
  // The payload is read in full before the working directory changes, so a relative resource
  // folder still resolves here.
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
  // Writing loads the stored files by their relative names, so the old directory comes back only
  // after WriteComponent.
  std::filesystem::current_path(cwd);
  ASSERT_EQ(size_t(written.DataSize()), original.size());
  EXPECT_EQ(std::memcmp(written.Memory(), original.data(), original.size()), 0);
}

}  // namespace
}  // namespace sfx
