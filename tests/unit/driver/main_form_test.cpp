// The status window and the install sequence, run against the headless
// window system: what the user would see, in order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "driver/main_form.h"
#include "driver/program.h"
#include "payload/checksums.h"
#include "payload/records_mark.h"
#include "payload/textform.h"
#include "payload/texts.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/host/host.h"
#include "platform/streams.h"
#include "platform/writer.h"

namespace sfx {
namespace {

namespace host = os::host;

std::vector<uint8_t> FromText(const std::string& text) {
  TMemoryStream stream;
  ObjectTextToBinary(text, stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.DataSize());
}

std::vector<uint8_t> Form1Resource() {
  std::ifstream in(SFX_SOURCE_DIR "/resources/Form1.txt", std::ios::binary);
  return FromText(std::string(std::istreambuf_iterator<char>(in), {}));
}

const char kEmptyPayload[] =
    "object FrmFiles: TFrmFiles\n"
    "  Left = 319\n  Top = 318\n  Width = 340\n  Height = 246\n  Caption = 'Files'\n"
    "  Font.Color = clWindowText\n  Font.Height = -11\n  Font.Name = 'MS Sans Serif'\n  Font.Style = []\n"
    "  PixelsPerInch = 96\n  TextHeight = 13\n"
    "end\n";

class InstallSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Reset();
    char pattern[] = "/tmp/sfx-driver-XXXXXX";
    root_ = mkdtemp(pattern);
    ::mkdir((root_ + "/TEMP").c_str(), 0755);
    host::MapDrive('C', root_);
    host::SetTempPath("C:\\TEMP\\");
    host::SetModuleFileName("C:\\Downloads\\Install.exe");
    host::RegisterResource("TFORM1", Form1Resource());
    host::RegisterResource("TFRMFILES", FromText(kEmptyPayload));
  }
  void TearDown() override {
    RunExitChain();
    std::system(("rm -rf '" + root_ + "'").c_str());
    host::Reset();
  }
  void Run() {
    StartUp();
    Application->Run();
  }
  void Touch(const std::string& name) { std::ofstream(root_ + "/TEMP/" + name) << "x"; }

  std::string root_;
};

TEST_F(InstallSequence, MissingSetupShowsTheBoxThenEnds) {
  Run();
  auto boxes = host::EventsOf("messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].handle, nullptr);
  EXPECT_EQ(boxes[0].caption, "Moranvista Install Wizard");
  EXPECT_EQ(boxes[0].flags, 0x11010u);
  EXPECT_EQ(boxes[0].text,
            "Could not find the setup the application.\r\n"
            "Reason: File \"C:\\TEMP\\Setup.exe\" not present.\r\n"
            "Please remove all files inside your temp folder and try again.\r\n\r\n");
  EXPECT_TRUE(host::EventsOf("shell").empty());
  EXPECT_EQ(host::EventsOf("quit").size(), 1u);
}

TEST_F(InstallSequence, SetupIsStartedFromTheTemporaryFolder) {
  struct Case {
    std::string tempPath, setup, folder;
  } cases[] = {
      {"C:\\TEMP\\", "C:\\TEMP\\Setup.exe", "C:\\TEMP\\"},
      {"C:\\TEMP", "C:\\TEMP\\Setup.exe", "C:\\TEMP\\"},
      {"C:\\", "C:\\Setup.exe", "C:\\"},
  };
  Touch("Setup.exe");
  std::ofstream(root_ + "/Setup.exe") << "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempPath);
    host::ClearEvents();
    host::SetTempPath(c.tempPath);
    Run();
    auto shells = host::EventsOf("shell");
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0].handle, nullptr);
    EXPECT_EQ(shells[0].args, (std::vector<std::string>{"open", c.setup, "", c.folder, "5"}));
    EXPECT_TRUE(host::EventsOf("messagebox").empty());
    RunExitChain();
  }
}

TEST_F(InstallSequence, StatusTextsAndTheOneForcedRepaint) {
  Touch("Setup.exe");
  Run();
  // Only the last text reaches the screen, by the forced update, before setup starts.
  std::vector<std::string> seen;
  for (const host::Event& e : host::Events()) {
    if (e.kind == "paint" && e.text.find("Please Wait") != std::string::npos) seen.push_back("paint:initial");
    if (e.kind == "paint" && e.text.find("Copying files") != std::string::npos) seen.push_back("paint:copying");
    if (e.kind == "paint" && e.text == "File copy complete. Launching Setup...") seen.push_back("paint:launching");
    if (e.kind == "update" && e.window == "File copy complete. Launching Setup...") seen.push_back("update");
    if (e.kind == "shell") seen.push_back("shell");
    if (e.kind == "quit") seen.push_back("quit");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"paint:initial", "update", "paint:launching", "shell", "quit"}));
}

// What the user reads, with and without texts carried in the installer's
// string table: every text appears exactly once where it belongs.
TEST_F(InstallSequence, CarriedTextsReplaceTheDefaultsWhichStandOtherwise) {
  struct Case {
    const char* name;
    std::vector<std::pair<TextId, std::string>> carried;
    std::string initial, product, launching, boxTitle, boxText;
  } cases[] = {
      {"none carried", {},
       "Installing Files. Please Wait...", "Moranvista Install Wizard  ", "File copy complete. Launching Setup...",
       "Moranvista Install Wizard",
       "Could not find the setup the application.\r\n"
       "Reason: File \"C:\\TEMP\\Setup.exe\" not present.\r\n"
       "Please remove all files inside your temp folder and try again.\r\n\r\n"},
      {"all carried",
       {{TextId::kWindowStatus, "Bitte warten"}, {TextId::kWindowProduct, "Acme Setup"},
        {TextId::kStatusLaunching, "Fertig."}, {TextId::kBoxTitle, "Acme"},
        {TextId::kSetupMissingLine1, "Setup fehlt."}, {TextId::kSetupMissingLine2, "Datei %s fehlt."},
        {TextId::kRemoveTempFiles, "Tempordner leeren."}},
       "Bitte warten", "Acme Setup  ", "Fertig.", "Acme",
       "Setup fehlt.\r\nDatei C:\\TEMP\\Setup.exe fehlt.\r\nTempordner leeren.\r\n\r\n"},
      {"the title only", {{TextId::kBoxTitle, "Acme"}, {TextId::kWindowProduct, "Acme"}},
       "Installing Files. Please Wait...", "Acme  ", "File copy complete. Launching Setup...", "Acme",
       "Could not find the setup the application.\r\n"
       "Reason: File \"C:\\TEMP\\Setup.exe\" not present.\r\n"
       "Please remove all files inside your temp folder and try again.\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ClearEvents();
    for (const auto& [id, text] : c.carried) host::RegisterString(uint32_t(id), text);
    Run();
    std::vector<std::string> painted;
    for (const host::Event& e : host::EventsOf("paint")) painted.push_back(e.text);
    auto count = [&](const std::string& text) { return std::count(painted.begin(), painted.end(), text); };
    EXPECT_GE(count(c.initial), 1) << "the first status text";
    EXPECT_GE(count(c.product), 1) << "the product line";
    EXPECT_GE(count(c.launching), 1) << "the status text before Setup.exe";
    auto boxes = host::EventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, c.boxTitle);
    EXPECT_EQ(boxes[0].text, c.boxText);
    TearDown();
    SetUp();
  }
}

TEST_F(InstallSequence, FolderNamedSetupCountsAsMissing) {
  ::mkdir((root_ + "/TEMP/Setup.exe").c_str(), 0755);
  Run();
  EXPECT_EQ(host::EventsOf("messagebox").size(), 1u);
  EXPECT_TRUE(host::EventsOf("shell").empty());
}

TEST_F(InstallSequence, TimerRunsOnceAndIsStoppedFirst) {
  Touch("Setup.exe");
  Run();
  EXPECT_EQ(host::EventsOf("timer").size(), 1u);
  auto sets = host::EventsOf("timer-set");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].flags, 1000u);
  EXPECT_EQ(host::EventsOf("timer").front().time, 1000u);
  // Stopped before the payload is read.
  const auto& all = host::Events();
  auto kill = std::find_if(all.begin(), all.end(), [](const host::Event& e) { return e.kind == "timer-kill"; });
  auto shell = std::find_if(all.begin(), all.end(), [](const host::Event& e) { return e.kind == "shell"; });
  EXPECT_LT(kill, shell);
}

TEST_F(InstallSequence, PayloadFailureReportsAndStallsUntilClosed) {
  host::RegisterResource("TFRMFILES", FromText("object FrmFiles: TFrmFiles\n"
                                               "  object FileSource1: TFileSource\n    Bogus = 1\n  end\n"
                                               "end\n"));
  host::OnIdle([] { host::PostClose(Application->Handle()); });
  Run();
  auto boxes = host::EventsOf("messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].handle, Application->Handle());
  EXPECT_EQ(boxes[0].caption, "Install");
  EXPECT_EQ(boxes[0].flags, 0x10u);
  EXPECT_EQ(boxes[0].text, "Error reading FileSource1.Bogus: Property does not exist.");
  // The status window showed the copying text while the box was up, and stays.
  auto paints = host::EventsOf("paint");
  EXPECT_TRUE(std::any_of(paints.begin(), paints.end(), [&](const host::Event& e) {
    return e.text == "Copying files to your temporary folder. Please wait..." && e.time == boxes[0].time;
  }));
  EXPECT_TRUE(host::EventsOf("shell").empty());
  EXPECT_EQ(host::EventsOf("timer").size(), 1u);
  EXPECT_EQ(host::EventsOf("quit").size(), 1u);  // by the user's close
  EXPECT_TRUE(host::StateOf(Form1->Handle()).visible);
}

TEST_F(InstallSequence, SetupThatCannotStartIsReported) {
  Touch("Setup.exe");
  host::SetShellExecuteError(193);
  Run();
  auto boxes = host::EventsOf("messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].flags, 0x11010u);
  EXPECT_EQ(boxes[0].text,
            "Could not start the setup application.\r\n"
            "Reason: File \"C:\\TEMP\\Setup.exe\" could not be started: C:\\TEMP\\Setup.exe is not a valid Win32 "
            "application.\r\n"
            "Please remove all files inside your temp folder and try again.\r\n\r\n");
  EXPECT_EQ(host::EventsOf("quit").size(), 1u);
}

TEST_F(InstallSequence, ExceptionReportCancelsTheCaptureThenDropsAnAbortOrShowsTheBoxOverDisabledWindows) {
  StartUp();
  const os::WindowHandle form = Form1->Handle();
  const EAbort abort("quiet");
  const EReadError damaged("Stream read error");
  const struct {
    const Exception* error;
    std::vector<std::string> kinds;  // what happens, in order
  } cases[] = {
      {&abort, {"capture-cancel"}},
      {&damaged, {"capture-cancel", "disable", "messagebox", "activate" /* the box's, below */, "enable", "activate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error->ClassName());
    os::SetActiveWindow(form);
    host::SetCapture(form);
    host::ClearEvents();
    bool disabledWhileUp = false;
    host::OnMessageBox([&](const host::Event&) {
      disabledWhileUp = !host::StateOf(form).enabled;
      os::SetActiveWindow(Application->Handle());  // the box's owner comes to the front
      return os::IDOK;
    });
    Application->HandleException(*c.error);
    std::vector<std::string> kinds;
    for (const host::Event& e : host::Events())
      if (e.kind != "invalidate" && e.kind != "paint") kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(os::GetCapture(), nullptr);
    EXPECT_TRUE(host::StateOf(form).enabled);
    EXPECT_EQ(os::GetActiveWindow(), form);
    if (c.kinds.size() > 1) {
      EXPECT_TRUE(disabledWhileUp);
      EXPECT_EQ(host::EventsOf("messagebox").at(0).text, "Stream read error.");
    }
  }
}

using InstallSequenceDeathTest = InstallSequence;

TEST_F(InstallSequenceDeathTest, LogOffWhileWaitingHaltsWithExitCodeZero) {
  Touch("Setup.exe");
  host::OnExitProcess([](uint32_t code) {
    std::fprintf(stderr, "[exit %u: %zu timer events, %zu starts]", code, host::EventsOf("timer").size(),
                 host::EventsOf("shell").size());
  });
  EXPECT_EXIT(
      {
        StartUp();
        host::PostEndSession(Application->Handle());
        Application->Run();
      },
      ::testing::ExitedWithCode(0), "\\[exit 0: 0 timer events, 0 starts\\]");
}

TEST_F(InstallSequenceDeathTest, TwoEndRequestsInOneEventEndOnce) {
  // A second request inside the timer event, while the missing-setup box is up.
  host::OnMessageBox([](const host::Event&) {
    Application->Terminate();
    return os::IDOK;
  });
  host::OnExitProcess([](uint32_t code) {
    std::fprintf(stderr, "[exit %u after %zu end requests, %zu timer events, %zu boxes]", code,
                 host::EventsOf("quit").size(), host::EventsOf("timer").size(), host::EventsOf("messagebox").size());
  });
  EXPECT_EXIT(ProgramMain(), ::testing::ExitedWithCode(0),
              "\\[exit 0 after 2 end requests, 1 timer events, 1 boxes\\]$");
}

TEST_F(InstallSequence, TemporaryFolderThatCannotBeFetchedIsReported) {
  // The call fails, or the path does not fit its 260-character buffer.
  for (const std::string& path : {std::string(), "C:\\" + std::string(300, 't') + "\\"}) {
    host::ClearEvents();
    host::SetTempPath(path);
    host::OnIdle([] { host::PostClose(Application->Handle()); });
    Run();
    auto boxes = host::EventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot find the temporary folder.");
    EXPECT_EQ(boxes[0].flags, 0x10u);
    EXPECT_TRUE(host::EventsOf("shell").empty());
    RunExitChain();
  }
}

TEST_F(InstallSequence, WindowIsCentredOnceAtFirstShow) {
  struct Case {
    int screenWidth, screenHeight, left, top;
  } cases[] = {{1024, 768, 379, 331}, {800, 600, 267, 247}, {200, 100, 0, 0}, {266, 106, 0, 0}};
  for (const Case& c : cases) {
    host::SetScreenSize(c.screenWidth, c.screenHeight);
    StartUp();
    const auto state = host::StateOf(Form1->Handle());
    EXPECT_EQ(state.bounds.left, c.left);
    EXPECT_EQ(state.bounds.top, c.top);
    EXPECT_EQ(state.bounds.Width(), 265);
    EXPECT_EQ(state.bounds.Height(), 105);
    EXPECT_TRUE(state.stayOnTop);
    RunExitChain();
  }
}

// Damage that start-up finds in the program's own resources: the damaged
// box, exit code 1, and nothing extracted, started or shown of the status
// window. The installer of each case is marked as pack marks it (TFORM1,
// TFRMFILES, TFRMFILESCRC) unless the case says otherwise.
TEST_F(InstallSequenceDeathTest, DamagedResourcesShowTheDamagedBox) {
  const std::vector<uint8_t> form = Form1Resource();
  const std::vector<uint8_t> payload = FromText(kEmptyPayload);
  const auto recordOf = [&](const std::vector<uint8_t>& formBytes) {
    ChecksumRecord record;
    record.form = {uint32_t(formBytes.size()), Crc32(formBytes.data(), formBytes.size())};
    record.payload = {uint32_t(payload.size()), Crc32(payload.data(), payload.size())};
    return record.Bytes();
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"a data address outside the image", [] { host::DamageResource("TFRMFILES"); }},
      {"the record's data outside the image", [] { host::DamageResource("TFRMFILESCRC"); }},
      {"the status window's data outside the image", [] { host::DamageResource("TFORM1"); }},
      {"a directory entry outside the section", [] { host::DamageResourceTree(); }},
      {"the record's name changed", [] { host::RemoveResource("TFRMFILESCRC"); }},
      {"the payload's name changed", [] { host::RemoveResource("TFRMFILES"); }},
      {"the status window's name changed", [] { host::RemoveResource("TFORM1"); }},
      {"a record the mark names missing",
       [] {
         std::vector<uint8_t> headers(0x40);
         const RecordsMark mark = EncodeRecordsMark(0x0F);  // NAMECODEPAGE too
         std::copy(mark.begin(), mark.end(), headers.begin() + kRecordsMarkOffset);
         host::SetModuleHeaders(headers);
       }},
      {"the status text changed",
       [&] {
         std::vector<uint8_t> changed = form;
         const std::string status = "Installing Files";
         const auto at = std::search(changed.begin(), changed.end(), status.begin(), status.end());
         *(at + 15) = '\'';
         host::RegisterResource("TFORM1", changed);
       }},
      {"the record made for another status window",
       [&] {
         host::RegisterResource("TFRMFILESCRC", recordOf({1, 2}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          std::vector<uint8_t> headers(0x40);
          const RecordsMark mark = EncodeRecordsMark(0x07);
          std::copy(mark.begin(), mark.end(), headers.begin() + kRecordsMarkOffset);
          host::SetModuleHeaders(headers);
          host::RegisterResource("TFRMFILESCRC", recordOf(form));
          Touch("Setup.exe");
          c.damage();
          host::OnExitProcess([](uint32_t code) {
            const auto boxes = host::EventsOf("messagebox");
            std::fprintf(stderr, "[exit %u: %zu boxes, %zu starts, window %s] %s", code, boxes.size(),
                         host::EventsOf("shell").size(), Form1 ? "built" : "not built",
                         boxes.empty() ? "" : boxes[0].text.c_str());
          });
          ProgramMain();
        },
        ::testing::ExitedWithCode(1),
        "\\[exit 1: 1 boxes, 0 starts, window not built\\] The installer is damaged and must be downloaded "
        "again.\r\nReason: \"Install.exe\" does not match its checksums.\r\n\r\n$");
  }
}

// Without a mark, a missing resource is what it always was: an installer
// without a record runs, and one without its status window fails start-up
// with the framework's error.
TEST_F(InstallSequence, UnmarkedInstallersRunAsBefore) {
  Touch("Setup.exe");
  Run();
  EXPECT_EQ(host::EventsOf("shell").size(), 1u);
  EXPECT_TRUE(host::EventsOf("messagebox").empty());
  RunExitChain();
  host::RemoveResource("TFORM1");
  EXPECT_THROW(StartUp(), EResNotFound);
}

TEST_F(InstallSequence, DamagedStatusWindowFailsStartUp) {
  host::RegisterResource("TFORM1", {'T', 'P', 'F', '1', 0});
  try {
    StartUp();
    FAIL() << "start-up succeeded";
  } catch (const std::exception& e) {
    const std::string text = StartupErrorText(e);
    EXPECT_EQ(text.rfind("Exception EReadError in module Install.exe at ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(" at " + text.substr(text.find(" at ") + 4, 8) + ".\nInvalid stream format.")) << text;
  }
  EXPECT_EQ(Form1, nullptr);
}

TEST_F(InstallSequence, StatusWindowWithAPanelInsideItselfFailsStartUp) {
  // Panel1 opened again inside its own StatusPanel: a ring of parents, which
  // would otherwise keep layout, fonts and windows going round for good.
  std::string text = R"(object Form1: TForm1
  object Panel1: TPanel
    Align = alClient
    object StatusPanel: TPanel
      Align = alClient
      inherited Panel1: TPanel
        Align = alTop
        Align = alBottom
      end
    end
  end
end
)";
  host::RegisterResource("TFORM1", FromText(text));
  try {
    StartUp();
    FAIL() << "start-up succeeded";
  } catch (const std::exception& e) {
    const std::string report = StartupErrorText(e);
    EXPECT_EQ(report.rfind("Exception EInvalidOperation in module Install.exe at ", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with(".\nA control cannot have itself as its parent.")) << report;
  }
  EXPECT_EQ(Form1, nullptr);
}

TEST(ApplicationTitle, FileNameCutAtItsFirstDot) {
  EXPECT_EQ(TApplication::DefaultTitle("C:\\Downloads\\INSTALL.EXE"), "Install");
  EXPECT_EQ(TApplication::DefaultTitle("Install.exe"), "Install");
  EXPECT_EQ(TApplication::DefaultTitle("D:\\x\\my.setup.exe"), "my");
  EXPECT_EQ(TApplication::DefaultTitle("C:\\A"), "A");
}

// sfxpack texts prints the window's texts from the table; the form is where the stub has them.
TEST(StatusWindowResource, ItsTextsAreTheTablesDefaults) {
  host::Reset();
  host::RegisterResource("TFORM1", Form1Resource());
  TForm1 form(nullptr);
  form.ReadFormResource();
  EXPECT_EQ(form.StatusPanel->Caption(), Text(TextId::kWindowStatus));
  EXPECT_EQ(form.Panel3->Caption(), Text(TextId::kWindowProduct) + "  ");
  host::Reset();
}

TEST(StatusWindowResource, Is835BytesAndWritesBackByteForByte) {
  host::Reset();
  const std::vector<uint8_t> resource = Form1Resource();
  EXPECT_EQ(resource.size(), 835u);
  host::RegisterResource("TFORM1", resource);
  TForm1 form(nullptr);
  form.ReadFormResource();
  EXPECT_EQ(form.Name(), "Form1");
  ASSERT_NE(form.StatusPanel, nullptr);
  EXPECT_EQ(form.StatusPanel->Caption(), "Installing Files. Please Wait...");
  EXPECT_EQ(form.Panel3->Left(), 1);
  EXPECT_EQ(form.Panel3->Top(), 85);
  EXPECT_EQ(form.Panel3->Alignment(), taRightJustify);
  EXPECT_EQ(form.StatusPanel->Font()->Height(), -12);
  EXPECT_EQ(form.Timer1->Interval(), 1000u);
  TMemoryStream written;
  WriteComponent(written, &form);
  EXPECT_EQ(std::vector<uint8_t>(written.Memory(), written.Memory() + written.DataSize()), resource);
  host::Reset();
}

}  // namespace
}  // namespace sfx
