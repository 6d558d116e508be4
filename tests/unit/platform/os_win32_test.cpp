// The Win32 backend of the OS seam against the real system calls: sharing,
// deleting, the temporary folder, the program's own resources, text calls.
// Set-up and checks go to the system directly, not through the seam.
#include "platform/os.h"
#include "platform/streams.h"
#include "platform/win32/arguments.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// <windows.h> maps these names to their A variants; the seam's are meant.
#undef CharLower
#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef GetTempPath
#undef LoadString

namespace sfx::os {
namespace {

// Runs the seam's file, resource, process and text functions on real files and on this program's
// own module. The fixture gives each file test a fresh folder, records the handles opened through
// the seam, and at the end closes what is left before it deletes the folder. Calls written with a
// leading :: go straight to the system, so set-up and checks do not depend on the functions under
// test; unqualified names such as CreateFile and DeleteFile are the seam's. Tests that need no
// folder use the plain OsWin32 suite.
constexpr FileAccess kAccesses[] = {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite};
const char* Name(FileAccess access) {
  return access == FileAccess::Read ? "Read" : access == FileAccess::Write ? "Write" : "ReadWrite";
}

std::string SystemTempPath() {
  char buffer[MAX_PATH + 1];
  // On success the returned length leaves out the terminating zero, so it is the length of the
  // string built below.
  DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  return std::string(buffer, length);
}

// Each test gets an empty folder of its own in the temporary folder.
class OsWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs at the same time apart: SeekFromEachOrigin in
    // process 1234 gets "sfxos1234_SeekFromEachOrigin".
    folder_ = SystemTempPath() + "sfxos" + std::to_string(::GetCurrentProcessId()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The call fails if the folder is already there, so a test does not start among files left by
    // an earlier run.
    ASSERT_TRUE(::CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
  }

  void TearDown() override {
    // Handles go first, because a file held open without delete sharing would keep itself and its
    // folder from being removed.
    for (auto& file : open_) ::CloseHandle(file);
    RemoveTree(folder_);
  }

  std::string Path(const std::string& name) const { return folder_ + "\\" + name; }

  void MakeFile(const std::string& name, const std::string& contents) {
    // CREATE_ALWAYS replaces a file of the same name. The handle must be closed before a test
    // opens the file through the seam, as this one shares nothing.
    HANDLE file = ::CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, contents.data(), DWORD(contents.size()), &written, nullptr));
    ::CloseHandle(file);
  }

  std::string Contents(const std::string& name) {
    HANDLE file = ::CreateFileA(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // The marker keeps a failed open apart from an empty file, which gives "".
    if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
    // At most 4096 bytes are returned, so a longer file would be compared by its beginning alone.
    char buffer[4096];
    DWORD got = 0;
    ::ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    ::CloseHandle(file);
    return std::string(buffer, got);
  }

  // Opens through the seam; closed at the end of the test if still open.
  FileHandle Open(const std::string& name, FileAccess access, FileDisposition disposition) {
    FileHandle file = CreateFile(Path(name), access, disposition);
    // A refused open is not recorded, so TearDown has no invalid handle to close.
    if (file != kInvalidFile) open_.push_back(reinterpret_cast<HANDLE>(file));
    return file;
  }
  void Close(FileHandle file) {
    // The handle leaves the list before it is closed. Otherwise TearDown would close it a second
    // time, and by then the system may have given the same value to something else.
    std::erase(open_, reinterpret_cast<HANDLE>(file));
    CloseFile(file);
  }

  std::string folder_;

 private:
  // Works from the inside out, since RemoveDirectoryA removes empty folders only. Results are not
  // checked, so whatever cannot be deleted stays behind without failing the test.
  static void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        // Following these two entries would recurse into the same folder without end or climb into
        // the temporary folder itself.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        // For files, the attributes are reset before deletion, because a read-only file, as one
        // test makes, would otherwise refuse to go.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileA(path.c_str());
        }
      } while (::FindNextFileA(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryA(folder.c_str());
  }

  std::vector<HANDLE> open_;
};

// ---------------------------------------------------------------- opening

TEST_F(OsWin32Test, AnOpenFileCannotBeOpenedAgainWithAnyAccess) {
  MakeFile("shared.bin", "data");
  // All nine pairs are tried, since even two readers must exclude each other.
  for (FileAccess first : kAccesses) {
    for (FileAccess second : kAccesses) {
      SCOPED_TRACE(std::string(Name(first)) + " then " + Name(second));
      FileHandle held = Open("shared.bin", first, FileDisposition::OpenExisting);
      ASSERT_NE(held, kInvalidFile);
      EXPECT_EQ(Open("shared.bin", second, FileDisposition::OpenExisting), kInvalidFile);
      // The error code is read straight after the failed open, before another system call can
      // replace it.
      EXPECT_EQ(LastError(), uint32_t(ERROR_SHARING_VIOLATION));
      // CreateAlways would empty the file if it got through; the contents check at the end shows
      // that it did not.
      EXPECT_EQ(Open("shared.bin", second, FileDisposition::CreateAlways), kInvalidFile);
      Close(held);
    }
  }
  // Once closed, the file opens again and was not touched by the refused opens.
  FileHandle again = Open("shared.bin", FileAccess::Read, FileDisposition::OpenExisting);
  EXPECT_NE(again, kInvalidFile);
  Close(again);
  EXPECT_EQ(Contents("shared.bin"), "data");
}

TEST_F(OsWin32Test, AnOpenFileCannotBeDeleted) {
  FileHandle held = Open("held.bin", FileAccess::ReadWrite, FileDisposition::CreateAlways);
  ASSERT_NE(held, kInvalidFile);
  EXPECT_FALSE(DeleteFile(Path("held.bin")));
  Close(held);
  EXPECT_TRUE(DeleteFile(Path("held.bin")));
}

TEST_F(OsWin32Test, OpeningAMissingFileFailsAndCreatesNothing) {
  for (FileAccess access : kAccesses) {
    SCOPED_TRACE(Name(access));
    EXPECT_EQ(Open("missing.bin", access, FileDisposition::OpenExisting), kInvalidFile);
    EXPECT_EQ(LastError(), uint32_t(ERROR_FILE_NOT_FOUND));
    // The system is asked directly whether the failed open left a file behind.
    EXPECT_EQ(::GetFileAttributesA(Path("missing.bin").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(OsWin32Test, CreateAlwaysMakesAnExistingFileEmpty) {
  MakeFile("old.bin", "old contents");
  FileHandle file = Open("old.bin", FileAccess::ReadWrite, FileDisposition::CreateAlways);
  ASSERT_NE(file, kInvalidFile);
  // Seeking zero bytes from the end returns the file's size, here 0.
  EXPECT_EQ(SeekFile(file, 0, 2), 0);
  Close(file);
  EXPECT_EQ(Contents("old.bin"), "");
}

// ---------------------------------------------------------------- deleting and existence

TEST_F(OsWin32Test, AReadOnlyFileCannotBeDeleted) {
  MakeFile("locked.txt", "x");
  ASSERT_TRUE(::SetFileAttributesA(Path("locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteFile(Path("locked.txt")));
  EXPECT_EQ(LastError(), uint32_t(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(FileExists(Path("locked.txt")));

  // With nothing changed but the attribute, the same delete now works, so the attribute was the
  // cause of the refusal.
  ASSERT_TRUE(::SetFileAttributesA(Path("locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFile(Path("locked.txt")));
  EXPECT_FALSE(FileExists(Path("locked.txt")));
}

TEST_F(OsWin32Test, DeletingAMissingFileFails) {
  EXPECT_FALSE(DeleteFile(Path("missing.txt")));
  EXPECT_EQ(LastError(), uint32_t(ERROR_FILE_NOT_FOUND));
}

TEST_F(OsWin32Test, FileExistsOnlyForFiles) {
  MakeFile("present.txt", "x");
  // The folder has a program's name, so a check that goes by the name or its extension would be
  // caught.
  ASSERT_TRUE(::CreateDirectoryA(Path("Setup.exe").c_str(), nullptr));
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {Path("present.txt"), true},
      {Path("PRESENT.TXT"), true},
      {Path("Setup.exe"), false},  // a folder
      {folder_, false},
      {Path("missing.txt"), false},
      {Path("nowhere\\present.txt"), false},
      {Path("*"), false},  // wildcards match present.txt, but name no file
      {Path("present.tx?"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST_F(OsWin32Test, CreateDirectoryMakesOneFolderAndSaysWhatIsThere) {
  EXPECT_TRUE(CreateDirectory(Path("bin")));
  EXPECT_TRUE(CreateDirectory(Path("bin\\platforms")));
  MakeFile("bin\\platforms\\q.dll", "dll");
  EXPECT_EQ(Contents("bin\\platforms\\q.dll"), "dll");
  // There already, in any case: a folder or a file of the name.
  EXPECT_FALSE(CreateDirectory(Path("BIN")));
  EXPECT_EQ(LastError(), uint32_t(ERROR_ALREADY_EXISTS));
  MakeFile("data", "x");
  EXPECT_FALSE(CreateDirectory(Path("data")));
  EXPECT_EQ(LastError(), uint32_t(ERROR_ALREADY_EXISTS));
  // One folder at a time: not one whose parent is missing.
  EXPECT_FALSE(CreateDirectory(Path("a\\b")));
  EXPECT_EQ(LastError(), uint32_t(ERROR_PATH_NOT_FOUND));
}

TEST_F(OsWin32Test, AFileWhoseTimeHasNoDosFormDoesNotExist) {
  MakeFile("ancient.txt", "x");
  // Setting the file's times needs no more than the right to write attributes. The handle shares
  // nothing and so is closed before FileExists looks.
  HANDLE file = ::CreateFileA(Path("ancient.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SYSTEMTIME time = {};
  time.wYear = 1975;  // DOS dates start in 1980
  time.wMonth = 6;
  // The middle of 1975 is years away from 1980, so no shift between time zones can bring the date
  // into the DOS range.
  time.wDay = 15;
  FILETIME written;
  ASSERT_TRUE(::SystemTimeToFileTime(&time, &written));
  ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
  ::CloseHandle(file);
  EXPECT_FALSE(FileExists(Path("ancient.txt")));
}

// ---------------------------------------------------------------- reading, writing, seeking

TEST_F(OsWin32Test, ReadAndWriteGiveTheBytesMoved) {
  FileHandle file = Open("data.bin", FileAccess::ReadWrite, FileDisposition::CreateAlways);
  ASSERT_NE(file, kInvalidFile);
  EXPECT_EQ(WriteFile(file, "hello", 5), 5);
  // A length of 0 writes nothing and leaves the position at 5, so " world" follows "hello"
  // directly and the file holds 11 bytes.
  EXPECT_EQ(WriteFile(file, "!", 0), 0);
  EXPECT_EQ(WriteFile(file, " world", 6), 6);
  ASSERT_EQ(SeekFile(file, 0, 0), 0);
  // The zeros end the text: 4 + 7 = 11 bytes are read, and the byte after them is still 0 when the
  // buffer is taken as a string.
  char buffer[64] = {};
  EXPECT_EQ(ReadFile(file, buffer, 4), 4);
  EXPECT_EQ(ReadFile(file, buffer + 4, sizeof buffer - 4), 7);  // short: the end comes first
  EXPECT_EQ(std::string(buffer), "hello world");
  EXPECT_EQ(ReadFile(file, buffer, sizeof buffer), 0);  // at the end
  Close(file);
}

TEST_F(OsWin32Test, FailedReadsAndWritesMoveNothing) {
  MakeFile("data.bin", "contents");
  FileHandle readOnly = Open("data.bin", FileAccess::Read, FileDisposition::OpenExisting);
  ASSERT_NE(readOnly, kInvalidFile);
  // A refused write reports 0 bytes moved, not a negative value, so callers have to compare the
  // result with the length they asked for.
  EXPECT_EQ(WriteFile(readOnly, "xyz", 3), 0);
  Close(readOnly);
  EXPECT_EQ(Contents("data.bin"), "contents");

  FileHandle writeOnly = Open("data.bin", FileAccess::Write, FileDisposition::OpenExisting);
  ASSERT_NE(writeOnly, kInvalidFile);
  char buffer[16];
  EXPECT_EQ(ReadFile(writeOnly, buffer, sizeof buffer), 0);
  Close(writeOnly);

  EXPECT_EQ(ReadFile(kInvalidFile, buffer, sizeof buffer), 0);
  EXPECT_EQ(WriteFile(kInvalidFile, "xyz", 3), 0);
}

TEST_F(OsWin32Test, SeekFromEachOrigin) {
  MakeFile("hundred.bin", std::string(100, 'x'));
  FileHandle file = Open("hundred.bin", FileAccess::Read, FileDisposition::OpenExisting);
  ASSERT_NE(file, kInvalidFile);
  // Origins 0, 1 and 2 are the start, the current position and the end; 3 is none of them.
  // Positions past the end are allowed, as with 250 in a file of 100 bytes, and 1 << 32 shows that
  // offsets are not cut to 32 bits.
  const struct {
    int origin;
    int64_t offset;
    int64_t expected;  // -1: the call fails and the position stays
  } cases[] = {
      {0, 0, 0},     {0, 37, 37},   {0, 250, 250}, {0, int64_t(1) << 32, int64_t(1) << 32},
      {1, 5, 15},    {1, -10, 0},   {1, 0, 10},    {2, 0, 100},
      {2, -1, 99},   {2, 20, 120},  {0, -1, -1},   {1, -11, -1},
      {2, -101, -1}, {3, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("origin " + std::to_string(c.origin) + " offset " + std::to_string(c.offset));
    // Each case starts from 10, so origin 1 with offset -10 lands on 0, while -11 would lie before
    // the start and fails.
    ASSERT_EQ(SeekFile(file, 10, 0), 10);
    EXPECT_EQ(SeekFile(file, c.offset, c.origin), c.expected);
    // Moving by zero from the current position reads it back: the new place after a success, still
    // 10 after a failure.
    EXPECT_EQ(SeekFile(file, 0, 1), c.expected < 0 ? 10 : c.expected);
  }
  Close(file);
}

TEST_F(OsWin32Test, TruncateCutsAtThePosition) {
  MakeFile("cut.bin", "0123456789");
  FileHandle file = Open("cut.bin", FileAccess::ReadWrite, FileDisposition::OpenExisting);
  ASSERT_NE(file, kInvalidFile);
  // Truncation takes no size of its own but cuts where the position stands, so the seek must come
  // first.
  ASSERT_EQ(SeekFile(file, 4, 0), 4);
  EXPECT_TRUE(TruncateFile(file));
  EXPECT_EQ(SeekFile(file, 0, 2), 4);
  Close(file);
  EXPECT_EQ(Contents("cut.bin"), "0123");
}

// ---------------------------------------------------------------- temporary folder

TEST(OsWin32, GetTempPathGivesTheSizeNeededWhenTheBufferIsTooSmall) {
  const std::string expected = SystemTempPath();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.back(), '\\');
  const uint32_t length = uint32_t(expected.size());
  // Too small a buffer gives the size needed with the terminating zero, a sufficient one the
  // length without it. For a path of 20 characters, size 20 returns 21 and size 21 returns 20.
  const struct {
    uint32_t size;
    uint32_t result;
    bool filled;
  } cases[] = {
      {0, length + 1, false},
      {1, length + 1, false},
      {length, length + 1, false},  // no room for the terminating zero
      {length + 1, length, true},
      {MAX_PATH, length, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    // One byte more than the size passed on serves as a guard, and it also gives size 0 a real
    // buffer to point at.
    std::vector<char> buffer(c.size + 1, '#');
    EXPECT_EQ(GetTempPath(c.size, buffer.data()), c.result);
    if (c.filled) {
      EXPECT_EQ(std::string(buffer.data()), expected);
    }
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
  }
}

// ---------------------------------------------------------------- own resources

TEST(OsWin32, FindRcDataIgnoresCaseOfTheName) {
  // Zeros inside the data and bytes above 0x7F show that it is handed over as raw bytes, not as
  // text that ends at a zero.
  const uint8_t expected[] = {'s', 'f', 'x', 0, 0x01, 0x02, 0xFE, 0xFF};
  for (const char* name : {"TESTDATA", "testdata", "TestData"}) {
    SCOPED_TRACE(name);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(FindRcData(name, &data, &size));
    ASSERT_EQ(size, sizeof expected);
    EXPECT_EQ(std::memcmp(data, expected, size), 0);
  }
}

TEST(OsWin32, AResourceStreamReadsTheResourceWhereTheModuleHoldsIt) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(FindRcData("TESTDATA", &data, &size));
  TResourceStream stream("TestData");
  EXPECT_EQ(stream.Size(), int64_t(size));
  // Equal addresses, not just equal bytes, show that the stream uses the module's memory and makes
  // no copy.
  EXPECT_EQ(stream.HeldBytes(), data);
  uint8_t bytes[8] = {};
  stream.ReadBuffer(bytes, 8);
  EXPECT_EQ(std::memcmp(bytes, data, 8), 0);
}

TEST(OsWin32, LoadStringGivesTheStringInTheAnsiCodePage) {
  char expected[64] = {};
  // The ellipsis has different bytes in different code pages, so the expected text is converted on
  // the running system. The length -1 includes the terminating zero, which lets it be compared as
  // a C string.
  ASSERT_GT(::WideCharToMultiByte(CP_ACP, 0, L"Fertig. Setup startet \x2026", -1, expected, sizeof expected, nullptr,
                                  nullptr), 0);
  std::string text;
  ASSERT_TRUE(LoadString(5, &text));
  EXPECT_EQ(text, expected);
  // String 21 lies in block 21 / 16 + 1 = 2, while 5 lies in block 1, so the lookup has to pick
  // the right block.
  ASSERT_TRUE(LoadString(21, &text));
  EXPECT_EQ(text, "in the second block");
  // 0, 4 and 6 share a block with string 5, and 20 shares one with 21, so an empty place in an
  // existing block counts as missing. 4000 would be in block 251.
  for (uint32_t missing : {0u, 4u, 6u, 20u, 4000u}) {
    SCOPED_TRACE(missing);
    text = "unchanged";
    EXPECT_FALSE(LoadString(missing, &text));
    EXPECT_EQ(text, "unchanged");
  }
}

TEST(OsWin32, FindRcDataFailsForOtherNamesAndTypes) {
  // TESTDAT and TESTDATAX differ from the real name by one letter at the end, so a match on a
  // prefix would be noticed.
  for (const char* name : {"MISSING", "TESTDAT", "TESTDATAX", "NOTRCDATA", ""}) {
    SCOPED_TRACE(name);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(FindRcData(name, &data, &size));
  }
}

// ---------------------------------------------------------------- process and texts

TEST(OsWin32, ModuleFileNameIsThisProgram) {
  const std::string name = CharLower(ModuleFileName());
  const std::string tail = "\\platform_test.exe";
  // This must hold before the subtraction below, which would wrap around for a name shorter than
  // the tail.
  ASSERT_GT(name.size(), tail.size());
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
  EXPECT_TRUE(FileExists(ModuleFileName()));
}

TEST(OsWin32, CodeBaseIsTheImageOfThisProgram) {
  const uintptr_t base = CodeBase();
  // On Windows a module's handle is the address its image is loaded at, and the image begins with
  // the "MZ" header.
  EXPECT_EQ(base, reinterpret_cast<uintptr_t>(::GetModuleHandleA(nullptr)));
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(base), "MZ", 2), 0);
}

TEST(OsWin32, CharLowerLowersTheWholeText) {
  const struct {
    std::string text, lower;
  } cases[] = {
      {"", ""},
      {"INSTALL", "install"},
      {"Install.EXE", "install.exe"},
      {"MiXeD 123 _-.\\", "mixed 123 _-.\\"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},  // goes on past a zero
  };
  for (const auto& c : cases) EXPECT_EQ(CharLower(c.text), c.lower) << c.text;
  // The three bytes are capital umlauts in code page 1252 but may be other characters elsewhere,
  // so they are checked under that code page alone.
  if (::GetACP() == 1252) {
    EXPECT_EQ(CharLower("\xC4\xD6\xDC"), "\xE4\xF6\xFC");
  }
}

TEST(OsWin32, ErrorTextIsTheSystemsTextWithoutItsEnding) {
  for (const uint32_t code :
       {uint32_t{ERROR_FILE_NOT_FOUND}, uint32_t{ERROR_ACCESS_DENIED}, uint32_t{ERROR_SHARING_VIOLATION}}) {
    SCOPED_TRACE(code);
    const std::string text = ErrorText(code);
    ASSERT_FALSE(text.empty());
    // System messages normally end in a full stop and a line break; both must be gone so that the
    // text can stand inside a longer message.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  EXPECT_NE(CharLower(ErrorText(ERROR_FILE_NOT_FOUND)).find("file"), std::string::npos);
}

TEST(OsWin32, ErrorTextOfACodeTheSystemDoesNotKnowNamesTheCode) {
  // The number is in decimal: 0x2000ABCD is 536870912 + 43981 = 536914893.
  EXPECT_EQ(ErrorText(0x2000ABCD), "Error 536914893");
}


TEST(OsWin32, ArgumentsComeAsUtf8AndALoneSurrogateIsRefused) {
  // With Windows' 16-bit wchar_t the last text is a surrogate pair, which must become one
  // four-byte UTF-8 sequence and not two separate characters.
  std::wstring plain = L"pack", empty, cyrillic = L"\u0416\u0443\u043a.txt", pair = L"\U0001F600";
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the \x
  // escape.
  std::wstring lone = L"a\xD800" L"b", trailing = L"\xDC00";
  std::vector<wchar_t*> good = {plain.data(), empty.data(), cyrillic.data(), pair.data()};
  // The old entry must be gone after a success: the list is replaced, not added to.
  std::vector<std::string> out = {"left over"};
  int bad = -1;
  ASSERT_TRUE(Utf8Arguments(int(good.size()), good.data(), &out, &bad));
  EXPECT_EQ(out, (std::vector<std::string>{"pack", "", "\xD0\x96\xD1\x83\xD0\xBA.txt", "\xF0\x9F\x98\x80"}));
  EXPECT_EQ(bad, -1);
  for (std::wstring* wrong : {&lone, &trailing}) {
    // The faulty argument stands third, after two that convert, so the index reported, counted
    // from zero, is 2.
    std::vector<wchar_t*> args = {plain.data(), cyrillic.data(), wrong->data(), plain.data()};
    EXPECT_FALSE(Utf8Arguments(int(args.size()), args.data(), &out, &bad));
    EXPECT_EQ(bad, 2);
  }
}

}  // namespace
}  // namespace sfx::os
