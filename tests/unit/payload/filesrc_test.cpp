// File sources: extraction into the temporary folder, storing in design mode,
// and the writer's value and property rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "payload/created.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "payload/texts.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/host/host.h"
#include "platform/reader.h"
#include "platform/streams.h"
#include "platform/writer.h"
#include "tests/support/host_folders.h"
#include "tests/support/short_read_stream.h"
#include "tests/support/stream_bytes.h"

namespace sfx {
namespace {

namespace host = os::host;
using test::Bytes;


class Payload : public test::HostFolders {
 protected:

  struct Source {
    std::string file, extracted;
    bool compress;
  };
  // The payload form as an authoring tool writes it: design mode first.
  std::vector<uint8_t> Author(const std::vector<Source>& sources) {
    TFrmFiles form(nullptr);
    form.SetDesigning(true);
    form.SetName("FrmFiles");
    int i = 0;
    for (const Source& s : sources) {
      auto* source = new TFileSource(&form);
      source->SetName("FileSource" + std::to_string(++i));
      source->SetCompress(s.compress);
      source->SetFileName(Src(s.file));
      source->SetExtractedFileName(s.extracted);
      source->SetDesignPosition(int16_t(8 * i), 16);
    }
    TMemoryStream stream;
    WriteComponent(stream, &form);
    return {stream.Memory(), stream.Memory() + stream.DataSize()};
  }
  // Reads a payload from a stream that delivers it piece by piece or, as the
  // stub reads its resource, from the bytes held in memory; returns the error
  // message, "" on success.
  std::string Extract(const std::vector<uint8_t>& bytes, bool held = false) {
    test::ShortReadStream pieces(bytes, 4096);
    TCustomMemoryStream inMemory(bytes.data(), int32_t(bytes.size()));
    TStream& stream = held ? static_cast<TStream&>(inMemory) : pieces;
    TFrmFiles form(nullptr);
    try {
      ReadComponent(stream, &form);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  // One file source record with the given properties.
  static std::vector<uint8_t> OneSource(const Bytes& props, const std::string& name = "FileSource1") {
    Bytes b;
    b.Signature().Object("TFrmFiles", "FrmFiles").End().Object("TFileSource", name);
    b.data.insert(b.data.end(), props.data.begin(), props.data.end());
    b.End().End().End();
    return b.data;
  }
};

TEST_F(Payload, RawAndCompressedFilesExtractByteForByte) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += char("abcdefgh"[i % 8] + (i % 97 == 0));
  Write(Src("a.txt"), "hello");
  Write(Src("big.dat"), big);
  Write(Src("empty"), "");
  Write(Temp("Old.txt"), "old contents, much longer than the new");
  const auto payload = Author({{"a.txt", "Old.txt", false}, {"big.dat", "Big.dat", true}, {"empty", "E1", true},
                               {"empty", "E2", false}, {"big.dat", "BigRaw.dat", false}});
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "payload held in memory" : "payload read piece by piece");
    ASSERT_EQ(Extract(payload, held), "");
    EXPECT_EQ(Read(Temp("Old.txt")), "hello");
    EXPECT_EQ(Read(Temp("Big.dat")), big);
    EXPECT_EQ(Read(Temp("E1")), "");
    EXPECT_EQ(Read(Temp("E2")), "");
    EXPECT_EQ(Read(Temp("BigRaw.dat")), big);
    Write(Temp("Old.txt"), "old contents, much longer than the new");
  }
}

TEST_F(Payload, ExtractSideFailuresLeaveWhatWasWritten) {
  Bytes cut;  // a compressed stream cut inside its chunk
  {
    TMemoryStream in, out;
    in.WriteBuffer("abcabcabcabcabcabcabc", 21);
    in.SetPosition(0);
    TCompressStream().CompressData(in, out, 21);
    cut.Text(std::string(reinterpret_cast<const char*>(out.Memory()), size_t(out.DataSize() - 3)));
  }
  // Three blocks, cut inside the third: the first two are written.
  std::string blocks;
  for (int i = 0; i < 3 * BlockBufferSize; ++i) blocks += char('a' + (i * 7 + i / 300) % 26);
  std::string cutThird;
  {
    TMemoryStream in, out;
    in.WriteBuffer(blocks.data(), int32_t(blocks.size()));
    in.SetPosition(0);
    TCompressStream().CompressData(in, out, int32_t(blocks.size()));
    cutThird.assign(reinterpret_cast<const char*>(out.Memory()), size_t(out.DataSize() - 100));
  }
  // A raw value of 130,000 bytes whose size field says 200,000: the copy
  // fails in its third piece of 61,440 bytes, after two.
  const std::string rawCut = std::string("\x40\x0D\x03\0", 4) + std::string(130000, 'r');
  struct Case {
    const char* what;
    Bytes props;
    std::string message;
    std::optional<std::string> left;  // the target afterwards
  } cases[] = {
      {"empty raw value", Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary(""),
       "Error reading FileSource1.FileData: Stream read error", ""},
      {"raw size field short", Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary("\x05"),
       "Error reading FileSource1.FileData: Stream read error", ""},
      {"fewer bytes than the size field",
       Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary(std::string("\x05\0\0\0abc", 7)),
       "Error reading FileSource1.FileData: Stream read error", ""},
      {"negative size field",
       Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary(std::string("\xFF\xFF\xFF\xFF" "abc", 7)),
       "Error reading FileSource1.FileData: Stream read error", ""},
      {"more bytes than the size field",
       Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary(std::string("\x02\0\0\0abc", 7)), "",
       "ab"},
      {"zero size field",
       Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary(std::string("\0\0\0\0abc", 7)), "", ""},
      {"not a compressed stream",
       Bytes().Prop("Compress").Raw({9}).Prop("ExtractedFileName").String("f").Prop("FileData").Binary("PMCS11....."),
       "Error reading FileSource1.FileData: Wrong file type", ""},
      {"compressed stream cut short",
       Bytes().Prop("Compress").Raw({9}).Prop("ExtractedFileName").String("f").Prop("FileData").Binary(
           std::string(cut.data.begin(), cut.data.end())),
       "Error reading FileSource1.FileData: Stream read error", ""},
      {"FileData before Compress stays raw",
       Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary(std::string("\x01\0\0\0z", 5))
           .Prop("Compress").Raw({9}),
       "", "z"},
      {"raw value cut short after two pieces",
       Bytes().Prop("ExtractedFileName").String("f").Prop("FileData").Binary(rawCut),
       "Error reading FileSource1.FileData: Stream read error", std::string(2 * 61440, 'r')},
      {"compressed stream cut in its third block",
       Bytes().Prop("Compress").Raw({9}).Prop("ExtractedFileName").String("f").Prop("FileData").Binary(cutThird),
       "Error reading FileSource1.FileData: Stream read error", blocks.substr(0, 2 * BlockBufferSize)},
      {"name part of the stored path",
       Bytes().Prop("FileName").String("C:\\authoring\\Setup.exe").Prop("FileData").Binary(std::string("\1\0\0\0s", 5)),
       "", std::nullopt},
  };
  for (const Case& c : cases) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (held ? ", payload held in memory" : ", payload read piece by piece"));
      std::remove(Temp("f").c_str());
      std::remove(Temp("Setup.exe").c_str());
      EXPECT_EQ(Extract(OneSource(c.props), held), c.message);
      EXPECT_EQ(Read(Temp("f")), c.left);
    }
  }
  EXPECT_EQ(Read(Temp("Setup.exe")), "s");
}

TEST_F(Payload, NamesThatLeaveTheTemporaryFolderAreRefusedBeforeAnythingHappens) {
  Write(root_ + "/victim", "keep");
  // And names Windows would send to a device or write under another name.
  for (const char* name : {"..\\victim", "../victim", "C:\\victim", "sub\\..\\..\\victim", "sub\\..\\x",
                           "\\\\?\\C:\\victim", "\\victim", "sub\\", "sub\\\\x", "sub\\con\\b", "sub\\C:x", ".", "..",
                           "NUL", "com1.txt", "trail ", "trail.", "q?.txt", "a\tb"}) {
    SCOPED_TRACE(name);
    const std::string message = Extract(OneSource(
        Bytes().Prop("ExtractedFileName").String(name).Prop("FileData").Binary(std::string("\1\0\0\0x", 5))));
    EXPECT_EQ(message, std::string("Error reading FileSource1.FileData: The file name \"") + name +
                           "\" is not a plain file name in the temporary folder");
  }
  EXPECT_EQ(Read(root_ + "/victim"), "keep");
  for (const char* name : {"NUL", "com1.txt", "trail ", "trail.", "q?.txt"}) EXPECT_FALSE(Read(Temp(name))) << name;
  // Not even a folder of such a path is made.
  struct stat made;
  EXPECT_NE(::stat(Temp("sub").c_str(), &made), 0);
  // The empty name keeps its old failure: the folder path cannot be opened.
  EXPECT_EQ(Extract(OneSource(Bytes().Prop("FileData").Binary(std::string("\1\0\0\0x", 5)))),
            "Error reading FileSource1.FileData: Cannot open file C:\\temp\\");
}

TEST_F(Payload, TreesAreWrittenFolderByFolderAsTheFilesCome) {
  TCreatedPaths& created = CreatedPaths();
  created.Track(true);
  Write(Src("a"), "app");
  Write(Src("b"), "dll");
  Write(Src("c"), "text");
  Write(Src("d"), "top");
  ASSERT_EQ(Extract(Author({{"a", "bin\\app.exe", true},
                            {"b", "lib\\platforms\\qwindows.dll", false},
                            {"c", "bin\\readme.txt", true},
                            {"d", "Setup.exe", true}})),
            "");
  EXPECT_EQ(Read(Temp("bin/app.exe")), "app");
  EXPECT_EQ(Read(Temp("lib/platforms/qwindows.dll")), "dll");
  EXPECT_EQ(Read(Temp("bin/readme.txt")), "text");
  EXPECT_EQ(Read(Temp("Setup.exe")), "top");
  // Each folder noted once, when made, before the files inside it: a clean-up
  // (newest first) removes the files, then their folders.
  std::vector<std::string> noted;
  for (const TCreatedPaths::Entry& entry : created.Entries())
    noted.push_back((entry.folder ? "folder " : "") + entry.path);
  EXPECT_EQ(noted,
            (std::vector<std::string>{"folder C:\\temp\\bin", "C:\\temp\\bin\\app.exe", "folder C:\\temp\\lib",
                                      "folder C:\\temp\\lib\\platforms", "C:\\temp\\lib\\platforms\\qwindows.dll",
                                      "C:\\temp\\bin\\readme.txt", "C:\\temp\\Setup.exe"}));
  EXPECT_EQ(created.RemoveAll(), 0u);
  struct stat gone;
  EXPECT_NE(::stat(Temp("bin").c_str(), &gone), 0);
  EXPECT_NE(::stat(Temp("lib").c_str(), &gone), 0);
  // A folder that is there already is not this run's: not noted, not removed.
  ::mkdir(Temp("bin").c_str(), 0755);
  Write(Temp("bin/keep.txt"), "keep");
  ASSERT_EQ(Extract(Author({{"a", "bin\\app.exe", true}})), "");
  ASSERT_EQ(created.Entries().size(), 1u);
  EXPECT_FALSE(created.Entries()[0].folder);
  created.RemoveAll();
  created.Track(false);
  EXPECT_EQ(Read(Temp("bin/keep.txt")), "keep");
}

TEST_F(Payload, AFileWhereAFolderMustGoStopsThere) {
  Write(Temp("bin"), "in the way");
  Write(Src("a"), "app");
  EXPECT_EQ(Extract(Author({{"a", "bin\\app.exe", true}})),
            "Error reading FileSource1.FileData: Cannot open file C:\\temp\\bin\\app.exe");
  EXPECT_EQ(Read(Temp("bin")), "in the way");
}

TEST_F(Payload, APathLongerThanTheAnsiCallsTakeIsRefusedBeforeAnythingOfIt) {
  Write(Src("a"), "fits");
  // C:\temp (7) + "\" + 251 = 259 characters: the longest path that fits.
  const std::string fits = "sub\\" + std::string(247, 'x');
  ASSERT_EQ(Extract(Author({{"a", fits, true}})), "");
  EXPECT_EQ(Read(Temp("sub/" + std::string(247, 'x'))), "fits");
  const std::string tooLong = "deep\\" + std::string(247, 'x');
  EXPECT_EQ(Extract(Author({{"a", tooLong, true}})), "Error reading FileSource1.FileData: The path \"C:\\temp\\" +
                                                         tooLong +
                                                         "\" is longer than the 259 characters Windows allows");
  struct stat made;
  EXPECT_NE(::stat(Temp("deep").c_str(), &made), 0);
}

TEST_F(Payload, UnknownPropertyInTheFourthSourceStopsThere) {
  for (int i = 1; i <= 5; ++i) Write(Src("f" + std::to_string(i)), "data" + std::to_string(i));
  std::vector<uint8_t> payload = Author({{"f1", "F1", true}, {"f2", "F2", false}, {"f3", "F3", true},
                                         {"f4", "F4", true}, {"f5", "F5", true}});
  // Rename the fourth source's DisplayLabel-free record: put an unknown property before its FileData.
  const std::string marker = "\x0b" "FileSource4";
  auto at = std::search(payload.begin(), payload.end(), marker.begin(), marker.end());
  ASSERT_NE(at, payload.end());
  const std::string unknown = std::string("\x08" "Unknown1") + "\x02\x01";
  payload.insert(at + long(marker.size()), unknown.begin(), unknown.end());
  EXPECT_EQ(Extract(payload), "Error reading FileSource4.Unknown1: Property does not exist");
  EXPECT_EQ(Read(Temp("F1")), "data1");
  EXPECT_EQ(Read(Temp("F2")), "data2");
  EXPECT_EQ(Read(Temp("F3")), "data3");
  EXPECT_FALSE(Read(Temp("F4")));
  EXPECT_FALSE(Read(Temp("F5")));
}

TEST_F(Payload, ReadingInDesignModeWritesNothing) {
  Write(Src("a"), "abc");
  const auto payload = Author({{"a", "A", true}});
  test::ShortReadStream stream(payload, 7);
  TFrmFiles form(nullptr);
  form.SetDesigning(true);
  ReadComponent(stream, &form);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_FALSE(Read(Temp("A")));
}

using PayloadDeathTest = Payload;

TEST_F(PayloadDeathTest, OldFileThatCannotBeDeletedShowsTheBoxAndHalts) {
  Write(Src("a"), "1");
  Write(Src("b"), "2");
  Write(Temp("B"), "locked");
  ::chmod(Temp("B").c_str(), 0444);
  const auto payload = Author({{"a", "A", false}, {"b", "B", false}, {"a", "C", false}});
  host::OnMessageBox([](const host::Event& e) {
    std::fprintf(stderr, "[box %05X %s|%s]", e.flags, e.caption.c_str(), e.text.c_str());
    return os::IDOK;
  });
  EXPECT_EXIT(Extract(payload), ::testing::ExitedWithCode(0),
              "\\[box 11010 Moranvista Install Wizard\\|Could not extract files needed to setup the application.\r\n"
              "Reason: File \"C:\\\\temp\\\\B\" already exists.\r\n"
              "Please remove all files inside your temp folder and try again.\r\n\r\n\\]");
  EXPECT_EQ(Read(Temp("A")), "1");
  EXPECT_EQ(Read(Temp("B")), "locked");
  EXPECT_FALSE(Read(Temp("C")));
}

TEST_F(Payload, OldFileBoxAnsweredOtherwiseLetsExtractionGoOn) {
  // A failed box (0) or any button but OK: no halt; the file that could not
  // be removed is then opened for writing, which fails, and reading stops there.
  for (int answer : {0, 2}) {
    SCOPED_TRACE(answer);
    Write(Src("a"), "1");
    Write(Src("b"), "2");
    Write(Temp("B"), "locked");
    ::chmod(Temp("B").c_str(), 0444);
    const auto payload = Author({{"a", "A", false}, {"b", "B", false}, {"a", "C", false}});
    host::SetDefaultMessageBoxAnswer(answer);
    host::ClearEvents();
    EXPECT_EQ(Extract(payload), "Error reading FileSource2.FileData: Cannot open file C:\\temp\\B");
    EXPECT_EQ(host::EventsOf("messagebox").size(), 1u);
    EXPECT_TRUE(host::EventsOf("quit").empty());
    EXPECT_EQ(Read(Temp("A")), "1");
    EXPECT_EQ(Read(Temp("B")), "locked");
    EXPECT_FALSE(Read(Temp("C")));
    ::chmod(Temp("B").c_str(), 0644);
    std::remove(Temp("A").c_str());
    std::remove(Temp("B").c_str());
  }
}

TEST_F(PayloadDeathTest, OldFileBoxShowsTheTextsTheInstallerCarries) {
  Write(Src("a"), "1");
  Write(Temp("A"), "locked");
  ::chmod(Temp("A").c_str(), 0444);
  const auto payload = Author({{"a", "A", false}});
  host::RegisterString(uint32_t(TextId::kBoxTitle), "Acme");
  host::RegisterString(uint32_t(TextId::kExtractFailedLine1), "Entpacken fehlgeschlagen.");
  host::RegisterString(uint32_t(TextId::kExtractFailedLine2), "Die Datei %s ist schon da.");
  host::RegisterString(uint32_t(TextId::kRemoveTempFiles), "Temp-Ordner leeren.");
  host::OnMessageBox([](const host::Event& e) {
    std::fprintf(stderr, "[box %05X %s|%s]", e.flags, e.caption.c_str(), e.text.c_str());
    return os::IDOK;
  });
  EXPECT_EXIT(Extract(payload), ::testing::ExitedWithCode(0),
              "\\[box 11010 Acme\\|Entpacken fehlgeschlagen.\r\n"
              "Die Datei C:\\\\temp\\\\A ist schon da.\r\n"
              "Temp-Ordner leeren.\r\n\r\n\\]");
}

TEST_F(Payload, FileNameReadsEmptyWhileItsFileIsMissing) {
  TFileSource source(nullptr);
  source.SetFileName("C:\\src\\later.txt");
  EXPECT_EQ(source.ExtractedFileName(), "later.txt");
  EXPECT_EQ(source.FileName(), "");
  EXPECT_EQ(source.StoredFileName(), "C:\\src\\later.txt");
  Write(Src("later.txt"), "now");
  EXPECT_EQ(source.FileName(), "C:\\src\\later.txt");
  source.SetExtractedFileName("Other.txt");
  EXPECT_EQ(source.ExtractedFileName(), "Other.txt");
  source.SetFileName("D:" + std::string(300, 'n'));
  EXPECT_EQ(source.ExtractedFileName(), std::string(255, 'n'));
}

}  // namespace
}  // namespace sfx
