// The launch record and the hand-over it asks for, over the headless
// backend: the record's bytes, the command lines by kind, and whole runs of
// the installer with their calls, files and exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "driver/launch.h"
#include "driver/program.h"
#include "payload/checksums.h"
#include "payload/created.h"
#include "payload/launch_record.h"
#include "payload/textform.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/host/host.h"
#include "platform/streams.h"

namespace sfx {
namespace {

namespace host = os::host;

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

TEST(LaunchRecord, TheWorkedExampleOfItsHeader) {
  LaunchRecord record;
  record.flags = kLaunchPrivate | kLaunchWait;
  record.program = "Setup.exe";
  record.arguments = "/S";
  const std::vector<uint8_t> bytes = Hex("53465852 0100 0500 0900 0200 53657475702E657865 2F53 9192BF17");
  EXPECT_EQ(record.Bytes(), bytes);
  const LaunchRecord back = LaunchRecord::Parse(bytes.data(), bytes.size());
  EXPECT_EQ(back.flags, record.flags);
  EXPECT_EQ(back.program, "Setup.exe");
  EXPECT_EQ(back.arguments, "/S");
  EXPECT_FALSE(back.IsDefault());
  EXPECT_TRUE(LaunchRecord{}.IsDefault());
}

TEST(LaunchRecord, AnythingButAWholeRecordIsDamage) {
  LaunchRecord good;
  good.flags = kLaunchWait | kLaunchCleanup;
  good.program = "product.msi";
  good.arguments = "/qn";
  const std::vector<uint8_t> base = good.Bytes();
  // Each change, with the checksum made right again where it says so.
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    bool fixCrc;
  } cases[] = {
      {"signature", 0, 'X', true},
      {"version 2", 4, 2, true},
      {"an unknown flag", 7, 0x01, true},
      {"clean-up without waiting", 6, uint8_t(kLaunchCleanup), true},
      {"no program name", 8, 0, true},
      {"a name longer than the record", 8, 200, true},
      {"arguments longer than the record", 10, 9, true},
      {"a zero byte in the name", 13, 0, true},
      {"a zero byte in the arguments", 24, 0, true},
      {"a changed byte", 14, 'X', false},
      {"a changed checksum", base.size() - 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = base;
    bytes[c.at] = c.value;
    if (c.fixCrc) {
      const uint32_t crc = Crc32(bytes.data(), bytes.size() - 4);
      for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
    }
    EXPECT_THROW(LaunchRecord::Parse(bytes.data(), bytes.size()), EReadError);
  }
  for (size_t size = 0; size < base.size(); ++size)
    EXPECT_THROW(LaunchRecord::Parse(base.data(), size), EReadError) << size;
  EXPECT_NO_THROW(LaunchRecord::Parse(base.data(), base.size()));
}

TEST(LaunchRecord, ArgumentsAfterTheProgramNameAsWindowsSplitsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"Install.exe", ""},
      {"Install.exe /S", "/S"},
      {"Install.exe \t /S  \"a  b\" ", "/S  \"a  b\" "},
      {"\"C:\\My Downloads\\Install.exe\" /S", "/S"},
      {"\"C:\\My Downloads\\Install.exe\"/S", "/S"},
      {"C:\\a\"b c\"\\Install.exe x", "c\"\\Install.exe x"},
      {"\"unclosed name", ""},
      {"", ""},
  };
  for (const auto& [line, rest] : cases) EXPECT_EQ(ArgumentsAfterProgramName(line), rest) << line;
}

TEST(LaunchRecord, EachKindStartsThroughItsOwnCommandLine) {
  const std::string sys = "C:\\windows\\system32";
  struct Case {
    std::string program, arguments;
    bool shell;
    std::string application, commandLine;
  } cases[] = {
      {"C:\\T\\Setup.exe", "", false, "C:\\T\\Setup.exe", "\"C:\\T\\Setup.exe\""},
      {"C:\\T\\SETUP.EXE", "/S \"a b\"", false, "C:\\T\\SETUP.EXE", "\"C:\\T\\SETUP.EXE\" /S \"a b\""},
      {"C:\\T\\p.msi", "/qn", false, sys + "\\msiexec.exe", "\"" + sys + "\\msiexec.exe\" /i \"C:\\T\\p.msi\" /qn"},
      {"C:\\T\\p.MSI", "", false, sys + "\\msiexec.exe", "\"" + sys + "\\msiexec.exe\" /i \"C:\\T\\p.MSI\""},
      {"C:\\T\\go.cmd", "\"x y\" z", false, sys + "\\cmd.exe",
       "\"" + sys + "\\cmd.exe\" /d /s /c \"\"C:\\T\\go.cmd\" \"x y\" z\""},
      {"C:\\T\\go.bat", "", false, sys + "\\cmd.exe", "\"" + sys + "\\cmd.exe\" /d /s /c \"\"C:\\T\\go.bat\"\""},
      {"C:\\T\\readme.txt", "x", true, "", ""},
      {"C:\\T\\exe", "", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const StartCommand start = BuildStart(c.program, c.arguments, sys);
    EXPECT_EQ(start.shell, c.shell);
    EXPECT_EQ(start.application, c.application);
    EXPECT_EQ(start.commandLine, c.commandLine);
    if (c.shell) {
      EXPECT_EQ(start.file, c.program);
      EXPECT_EQ(start.parameters, c.arguments);
    }
  }
}

TEST(CreatedPaths, RemovedNewestFirstAFileInUseStaysAndTheRestStillGoes) {
  host::Reset();
  char pattern[] = "/tmp/sfx-created-XXXXXX";
  const std::string root = mkdtemp(pattern);
  host::MapDrive('C', root);
  TCreatedPaths paths;
  paths.NoteFile("C:\\ignored.txt");  // noted before tracking: not kept
  paths.Track(true);
  ASSERT_TRUE(os::CreatePrivateDirectory("C:\\run", false));
  paths.NoteFolder("C:\\run");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    std::ofstream(root + "/run/" + name) << name;
    paths.NoteFile(std::string("C:\\run\\") + name);
  }
  paths.NoteFile("C:\\run\\a.txt");  // written again: still one entry
  EXPECT_EQ(paths.Entries().size(), 4u);
  const os::FileHandle held = os::CreateFile("C:\\run\\b.txt", os::FileAccess::Read, os::FileDisposition::OpenExisting);
  ASSERT_NE(held, os::kInvalidFile);
  host::ClearEvents();
  EXPECT_EQ(paths.RemoveAll(), 2u);  // b.txt, in use, and so its folder
  os::CloseFile(held);
  EXPECT_TRUE(paths.Entries().empty());
  struct stat st;
  EXPECT_NE(::stat((root + "/run/a.txt").c_str(), &st), 0);
  EXPECT_EQ(::stat((root + "/run/b.txt").c_str(), &st), 0);
  EXPECT_NE(::stat((root + "/run/c.txt").c_str(), &st), 0);
  EXPECT_EQ(host::EventsOf("rmdir").size(), 1u);  // tried last, after the files
  EXPECT_EQ(host::Events().back().kind, "rmdir");
  std::system(("rm -rf '" + root + "'").c_str());
  host::Reset();
}

// ---------------------------------------------------------------- whole runs

std::vector<uint8_t> FromText(const std::string& text) {
  TMemoryStream stream;
  ObjectTextToBinary(text, stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.DataSize());
}

std::vector<uint8_t> Form1Resource() {
  std::ifstream in(SFX_SOURCE_DIR "/resources/Form1.txt", std::ios::binary);
  return FromText(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Two raw files: the program (one byte "x") and data.txt ("y").
std::string Payload(const std::string& program) {
  return "object FrmFiles: TFrmFiles\n"
         "  object FileSource1: TFileSource\n    ExtractedFileName = '" +
         program +
         "'\n"
         "    FileData = {0100000078}\n  end\n"
         "  object FileSource2: TFileSource\n    ExtractedFileName = 'data.txt'\n"
         "    FileData = {0100000079}\n  end\n"
         "end\n";
}

class LaunchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Reset();
    char pattern[] = "/tmp/sfx-launch-XXXXXX";
    root_ = mkdtemp(pattern);
    ::mkdir((root_ + "/TEMP").c_str(), 0755);
    host::MapDrive('C', root_);
    host::SetTempPath("C:\\TEMP\\");
    host::SetModuleFileName("C:\\Downloads\\Install.exe");
    host::RegisterResource("TFORM1", Form1Resource());
    host::RegisterResource("TFRMFILES", FromText(Payload("Setup.exe")));
  }
  void TearDown() override {
    std::system(("rm -rf '" + root_ + "'").c_str());
    host::Reset();
  }
  void Record(uint16_t flags, const std::string& program = "Setup.exe", const std::string& arguments = "") {
    LaunchRecord record;
    record.flags = flags;
    record.program = program;
    record.arguments = arguments;
    host::RegisterResource(kLaunchResource, record.Bytes());
  }
  // Runs the installer to its end in a child process; what it called, one
  // line each, comes back through a file (the parent reads it).
  std::vector<std::string> RunToEnd(int exitCode) {
    const std::string out = root_ + "/calls.txt";
    host::OnExitProcess([out](uint32_t code) {
      std::ofstream file(out);
      file << "exit " << code << "\n";
      bool shown = false;
      for (const host::Event& e : host::Events()) {
        if (e.kind == "show") shown = true;
        if (e.kind == "wait") file << "wait" << (shown && AnyVisible() ? " with a window" : "") << "\n";
        if (e.kind == "mkdir" || e.kind == "rmdir" || e.kind == "process" || e.kind == "shellex") {
          file << e.kind;
          for (const std::string& arg : e.args) file << " [" << arg << "]";
          file << "\n";
        }
        if (e.kind == "messagebox") {
          std::string text = e.text;  // one line: its line breaks as "|"
          for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "|");
          file << "box " << text << "\n";
        }
        if (e.kind == "timer-set") file << "timer\n";
      }
    });
    EXPECT_EXIT(ProgramMain(), ::testing::ExitedWithCode(exitCode), "");
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool AnyVisible() {
    for (os::WindowHandle w : host::Windows())
      if (host::StateOf(w).visible) return true;
    return false;
  }
  bool Exists(const std::string& path) {
    struct stat st;
    return ::stat((root_ + "/" + path).c_str(), &st) == 0;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(root_ + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
};

using LaunchRunDeathTest = LaunchRun;

const char kPrivate[] = "C:\\TEMP\\sfx-0001020304050607";

TEST_F(LaunchRunDeathTest, APrivateFolderIsNewAndTheProgramStartsThereAndIsWaitedFor) {
  host::QueueRandomBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7});
  ::mkdir((root_ + "/TEMP/sfx-0000000000000000").c_str(), 0755);  // someone's, made before
  Record(kLaunchPrivate | kLaunchWait, "Setup.exe", "/S \"a b\"");
  host::SetProcessExitCode(7);
  const std::string p = kPrivate;
  EXPECT_EQ(RunToEnd(7), (std::vector<std::string>{
                             "exit 7",
                             "timer",
                             "mkdir [C:\\TEMP\\sfx-0000000000000000] [user]",
                             "mkdir [" + p + "] [user]",
                             "process [" + p + "\\Setup.exe] [\"" + p + "\\Setup.exe\" /S \"a b\"] [" + p + "\\]",
                             "wait",
                         }));
  EXPECT_EQ(Read("TEMP/sfx-0001020304050607/Setup.exe"), "x");
  EXPECT_EQ(Read("TEMP/sfx-0001020304050607/data.txt"), "y");
  EXPECT_FALSE(Exists("TEMP/Setup.exe"));
  EXPECT_FALSE(Exists("TEMP/sfx-0000000000000000/Setup.exe"));
}

TEST_F(LaunchRunDeathTest, CleanUpRemovesWhatTheRunMadeNewestFirstAndNothingElse) {
  host::QueueRandomBytes({0, 1, 2, 3, 4, 5, 6, 7});
  std::ofstream(root_ + "/TEMP/other.txt") << "someone's";
  Record(kLaunchPrivate | kLaunchWait | kLaunchCleanup | kLaunchAdmin);
  const std::string p = kPrivate;
  const std::vector<std::string> calls = RunToEnd(0);
  EXPECT_EQ(calls.at(2), "mkdir [" + p + "] [admin]");
  EXPECT_EQ(calls.back(), "rmdir [" + p + "]");
  EXPECT_FALSE(Exists("TEMP/sfx-0001020304050607"));
  EXPECT_EQ(Read("TEMP/other.txt"), "someone's");
}

TEST_F(LaunchRunDeathTest, WithoutAPrivateFolderTheFilesGoToTheTemporaryFolderAndCleanUpTakesThemOnly) {
  std::ofstream(root_ + "/TEMP/other.txt") << "someone's";
  Record(kLaunchWait | kLaunchCleanup, "Setup.exe");
  host::SetProcessExitCode(0xC0000005u);
  EXPECT_EQ(RunToEnd(int(0xC0000005u & 0xFF)).at(0), "exit 3221225477");
  EXPECT_FALSE(Exists("TEMP/Setup.exe"));
  EXPECT_FALSE(Exists("TEMP/data.txt"));
  EXPECT_TRUE(Exists("TEMP/other.txt"));
}

TEST_F(LaunchRunDeathTest, SilentShowsNoWindowSetsNoTimerAndLogsItsFailures) {
  struct Case {
    const char* name;
    uint16_t flags;
    std::string program;
    uint32_t processError;
    bool waitFails;
    int exit;
    std::string logStart;
  } cases[] = {
      {"started", kLaunchSilent, "Setup.exe", 0, false, 0, ""},
      {"program missing", kLaunchSilent, "Other.exe", 0, false, 2,
       "Moranvista Install Wizard\r\nCould not find the setup the application.\r\n"
       "Reason: File \"C:\\TEMP\\Other.exe\" not present.\r\n"},
      {"start fails", kLaunchSilent | kLaunchWait, "Setup.exe", 2, false, 5,
       "Moranvista Install Wizard\r\nCould not start the setup application.\r\n"},
      {"wait fails", kLaunchSilent | kLaunchWait, "Setup.exe", 0, true, 6,
       "Moranvista Install Wizard\r\nCould not wait for the setup application to end.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((root_ + "/TEMP/Install.exe.log").c_str());
    Record(c.flags, c.program);
    host::SetCreateProcessError(c.processError);
    host::SetWaitFails(c.waitFails);
    const std::vector<std::string> calls = RunToEnd(c.exit);
    for (const std::string& line : calls) {
      EXPECT_NE(line.rfind("box", 0), 0u) << line;
      EXPECT_NE(line, "timer");
      EXPECT_EQ(line.find("with a window"), std::string::npos);
    }
    EXPECT_EQ(Read("TEMP/Install.exe.log").substr(0, c.logStart.size()), c.logStart);
    EXPECT_EQ(Exists("TEMP/Install.exe.log"), c.exit != 0);
  }
}

TEST_F(LaunchRunDeathTest, WaitingShowsTheBoxThenEndsWithTheInstallersCodeAndNoWindowStaysWhileWaiting) {
  struct Case {
    const char* name;
    uint32_t processError;
    int exit;
    std::string last;
  } cases[] = {
      {"waited", 0, 0, "wait"},
      {"not startable", 193, 5, "box Could not start the setup application."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record(kLaunchWait);
    host::SetCreateProcessError(c.processError);
    const std::vector<std::string> calls = RunToEnd(c.exit);
    EXPECT_EQ(calls.back().substr(0, c.last.size()), c.last);
  }
}

TEST_F(LaunchRunDeathTest, APrivateFolderThatCannotBeMadeEndsWith4AndACleanUpAfterAFailureTakesTheFiles) {
  // Every name taken: the same random bytes each time, and a folder of that name there.
  ::mkdir((root_ + "/TEMP/sfx-0000000000000000").c_str(), 0755);
  host::QueueRandomBytes(std::vector<uint8_t>(16 * 8, 0));
  Record(kLaunchPrivate | kLaunchWait);
  std::vector<std::string> calls = RunToEnd(4);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& l) { return l.rfind("mkdir", 0) == 0; }),
            16);
  EXPECT_EQ(calls.back().rfind("box Could not extract files needed to setup the application.|Reason: The folder", 0),
            0u)
      << calls.back();
  // The temporary folder is a file: no folder can be made in it.
  std::ofstream(root_ + "/TEMPFILE") << "x";
  host::SetTempPath("C:\\TEMPFILE\\");
  host::QueueRandomBytes({1, 2, 3, 4, 5, 6, 7, 8});
  calls = RunToEnd(4);
  EXPECT_NE(calls.back().find("|Reason: The folder \"C:\\TEMPFILE\\sfx-...\" could not be made: "), std::string::npos)
      << calls.back();
  // A program that is not there, with clean-up: what was extracted goes.
  host::SetTempPath("C:\\TEMP\\");
  Record(kLaunchWait | kLaunchCleanup | kLaunchSilent, "Other.exe");
  RunToEnd(2);
  EXPECT_FALSE(Exists("TEMP/Setup.exe"));
  EXPECT_FALSE(Exists("TEMP/data.txt"));
  EXPECT_TRUE(Exists("TEMP/Install.exe.log"));
}

TEST_F(LaunchRunDeathTest, AnUnreadablePayloadEndsAWaitingRunWithItsCodeAfterTheReport) {
  host::RegisterResource("TFRMFILES", FromText("object FrmFiles: TFrmFiles\n"
                                               "  object FileSource1: TFileSource\n    Bogus = 1\n  end\n"
                                               "end\n"));
  Record(kLaunchWait | kLaunchPrivate);
  const std::vector<std::string> calls = RunToEnd(3);
  EXPECT_EQ(calls.back(), "box Error reading FileSource1.Bogus: Property does not exist.");
  EXPECT_EQ(Read("TEMP/Install.exe.log"), "Install\r\nError reading FileSource1.Bogus: Property does not exist.");
}

TEST_F(LaunchRunDeathTest, MsiBatchAndOtherFilesStartThroughTheirOwnProgramWithTheInstallersArguments) {
  struct Case {
    std::string program;
    uint16_t flags;
    std::string arguments, commandLine, expected;
  } cases[] = {
      {"product.msi", kLaunchPassArgs, "/qn", "\"C:\\Downloads\\Install.exe\" /l*v \"C:\\my log.txt\"",
       "process [C:\\windows\\system32\\msiexec.exe] [\"C:\\windows\\system32\\msiexec.exe\" /i "
       "\"C:\\TEMP\\product.msi\" /qn /l*v \"C:\\my log.txt\"] [C:\\TEMP\\]"},
      {"go.cmd", 0, "\"a b\"", "Install.exe ignored",
       "process [C:\\windows\\system32\\cmd.exe] [\"C:\\windows\\system32\\cmd.exe\" /d /s /c "
       "\"\"C:\\TEMP\\go.cmd\" \"a b\"\"] [C:\\TEMP\\]"},
      {"bin\\tool.exe", 0, "", "Install.exe",
       "process [C:\\TEMP\\bin\\tool.exe] [\"C:\\TEMP\\bin\\tool.exe\"] [C:\\TEMP\\bin\\]"},
      {"readme.txt", kLaunchPassArgs, "", "Install.exe  x",
       "shellex [open] [C:\\TEMP\\readme.txt] [x] [C:\\TEMP\\] [5]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    host::RegisterResource("TFRMFILES", FromText(Payload(c.program)));
    host::SetCommandLine(c.commandLine);
    Record(uint16_t(c.flags | kLaunchWait), c.program, c.arguments);
    const std::vector<std::string> calls = RunToEnd(0);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], c.expected);
  }
}

TEST_F(LaunchRunDeathTest, AProgramThatNeedsElevationGoesToTheShell) {
  Record(kLaunchWait, "Setup.exe", "/S");
  host::SetCreateProcessError(740);
  const std::vector<std::string> calls = RunToEnd(0);
  EXPECT_EQ(calls.at(calls.size() - 2), "shellex [open] [C:\\TEMP\\Setup.exe] [/S] [C:\\TEMP\\] [5]");
}

TEST_F(LaunchRunDeathTest, ADamagedRecordIsADamagedInstaller) {
  std::vector<uint8_t> bytes = LaunchRecord{kLaunchSilent, "Setup.exe", ""}.Bytes();
  bytes[12] ^= 1;
  host::RegisterResource(kLaunchResource, bytes);
  const std::vector<std::string> calls = RunToEnd(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"exit 1",
                                             "box The installer is damaged and must be downloaded again.|"
                                             "Reason: \"Install.exe\" does not match its checksums.||"}));
}

}  // namespace
}  // namespace sfx
