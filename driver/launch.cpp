// The hand-over as the launch record says: private folder, start, wait, clean-up.
#include "driver/launch.h"

#include "driver/extraction.h"
#include "driver/main_form.h"
#include "payload/created.h"
#include "payload/filesrc.h"
#include "payload/names.h"
#include "payload/texts.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/os.h"

namespace sfx {
namespace {

TLaunch* active = nullptr;

// Tries for a new name this often before giving up: each name that exists
// already is another try (of 2^64 names, a collision is someone's doing).
constexpr int kFolderAttempts = 16;

// ERROR_ELEVATION_REQUIRED: the program's manifest asks for administrator
// rights, which CreateProcess cannot give; the shell asks the user.
constexpr uint32_t kElevationRequired = 740;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

void InUse(const std::string& text) {
  ActiveLaunch()->Fail(InstallerExit::kExtractFailed, text, Text(TextId::kBoxTitle), ErrorBoxFlags());
}

}  // namespace

TLaunch* ActiveLaunch() { return active; }
void SetActiveLaunch(TLaunch* launch) { active = launch; }

StartCommand BuildStart(const std::string& program, const std::string& arguments, const std::string& systemFolder) {
  StartCommand start;
  switch (StartKindOf(program)) {
    case StartKind::Program:
      start.application = program;
      start.commandLine = Joined(Quoted(program), arguments);
      break;
    case StartKind::Msi:
      start.application = systemFolder + "\\msiexec.exe";
      start.commandLine = Joined(Quoted(start.application) + " /i " + Quoted(program), arguments);
      break;
    case StartKind::Batch:
      start.application = systemFolder + "\\cmd.exe";
      start.commandLine = Quoted(start.application) + " /d /s /c " + Quoted(Joined(Quoted(program), arguments));
      break;
    case StartKind::Shell:
      start.shell = true;
      start.file = program;
      start.parameters = arguments;
      break;
  }
  return start;
}

std::string LogPath(const std::string& tempFolder, const std::string& moduleFileName) {
  return tempFolder + "\\" + ExtractFileName(moduleFileName) + ".log";
}

TLaunch::TLaunch(LaunchRecord record) : record_(std::move(record)) {}

void TLaunch::WriteLog(const std::string& caption, const std::string& text) {
  if (temp_.empty()) {
    try {
      temp_ = TempFolder();
    } catch (const Exception&) {
      return;  // nowhere to write: the exit code says it
    }
  }
  const os::FileHandle log =
      os::CreateFile(LogPath(temp_, os::ModuleFileName()), os::FileAccess::Write, os::FileDisposition::CreateAlways);
  if (log == os::kInvalidFile) return;
  const std::string line = caption + "\r\n" + text;
  os::WriteFile(log, line.data(), int32_t(line.size()));
  os::CloseFile(log);
}

void TLaunch::End(InstallerExit code) {
  if (record_.Has(kLaunchCleanup)) CreatedPaths().RemoveAll();
  Halt(int(code));
}

void TLaunch::Fail(InstallerExit code, const std::string& text, const std::string& caption, uint32_t flags) {
  WriteLog(caption, text);
  if (!record_.Has(kLaunchSilent)) os::MessageBox(nullptr, text, caption, flags);
  End(code);
}

void TLaunch::Fail(InstallerExit code, const std::exception& error) {
  WriteLog(Application->Title(), ErrorMessage(error) + ".");
  if (!record_.Has(kLaunchSilent)) Application->ShowException(error);
  End(code);
}

void TLaunch::MakeFolder() {
  try {
    temp_ = TempFolder();
  } catch (const Exception& e) {
    Fail(InstallerExit::kFolderFailed, e);
  }
  folder_ = temp_;
  if (!record_.Has(kLaunchPrivate)) return;
  uint32_t error = 0;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    uint8_t bytes[8];
    if (!os::RandomBytes(bytes, sizeof bytes)) {
      error = os::LastError();
      break;
    }
    std::string name = kPrivateFolderPrefix;
    for (uint8_t b : bytes) {
      name += "0123456789abcdef"[b >> 4];
      name += "0123456789abcdef"[b & 15];
    }
    const std::string path = temp_ + "\\" + name;
    if (os::CreatePrivateDirectory(path, record_.Has(kLaunchAdmin))) {
      CreatedPaths().NoteFolder(path);
      folder_ = path;
      TFileSource::SetTargetFolder(folder_);
      return;
    }
    error = os::LastError();
    if (error != os::kErrorAlreadyExists) break;
  }
  const std::string where = temp_ + "\\" + kPrivateFolderPrefix + "...";
  Fail(InstallerExit::kFolderFailed,
       ErrorBoxText(Text(TextId::kExtractFailedLine1),
                    Format(Text(TextId::kFolderFailedLine2).c_str(), where, os::ErrorText(error))),
       Text(TextId::kBoxTitle), ErrorBoxFlags());
}

void TLaunch::Extract() {
  if (!Unattended()) {
    ExtractPayload();  // failures end as without a record
    return;
  }
  TFileSource::SetTargetInUseHandler(&InUse);
  try {
    ExtractPayload();
  } catch (const std::exception& e) {
    Fail(InstallerExit::kExtractFailed, e);
  }
  TFileSource::SetTargetInUseHandler(nullptr);
}

void TLaunch::Sequence(TForm1* form) {
  CreatedPaths().Track(record_.Has(kLaunchCleanup));
  MakeFolder();
  Extract();
  if (form) {
    form->StatusPanel->SetCaption(Text(TextId::kStatusLaunching));
    form->StatusPanel->Update();
  }
  const std::string program = folder_ + "\\" + record_.program;
  const std::string title = Text(TextId::kBoxTitle);
  // The program may lie in a folder of the payload; never outside it.
  if (CarriedPathFault(record_.program, os::AnsiCodePage()) || !FileExists(program)) {
    const std::string text =
        ErrorBoxText(Text(TextId::kSetupMissingLine1), Format(Text(TextId::kSetupMissingLine2).c_str(), program));
    if (Unattended()) Fail(InstallerExit::kProgramMissing, text, title, ErrorBoxFlags());
    os::MessageBox(nullptr, text, title, ErrorBoxFlags());
    return;
  }
  std::string arguments = record_.arguments;
  if (record_.Has(kLaunchPassArgs)) arguments = Joined(arguments, ArgumentsAfterProgramName(os::CommandLine()));
  const StartCommand start = BuildStart(program, arguments, os::SystemFolder());
  const std::string directory = ExtractFilePath(program);
  os::ProcessHandle process = 0;
  uint32_t error = 0;
  bool started = false;
  if (!start.shell) {
    process = os::CreateProcess(start.application, start.commandLine, directory);
    started = process != 0;
    if (!started) error = os::LastError();
  }
  if (start.shell || (!started && error == kElevationRequired)) {
    started = os::ShellExecuteEx("open", start.shell ? start.file : program, start.shell ? start.parameters : arguments,
                                 directory, os::SW_SHOW, &process, &error);
  }
  if (!started) {
    const std::string text =
        ErrorBoxText(Text(TextId::kSetupFailedLine1),
                     Format(Text(TextId::kSetupFailedLine2).c_str(), program, StartFailure(error, program)));
    if (Unattended()) Fail(InstallerExit::kStartFailed, text, title, ErrorBoxFlags());
    os::MessageBox(nullptr, text, title, ErrorBoxFlags());
    return;
  }
  if (!record_.Has(kLaunchWait)) {
    os::CloseProcess(process);
    return;
  }
  // Nothing of ours stays on screen while the program runs.
  if (form) form->Hide();
  if (Application && Application->Handle()) os::ShowWindow(Application->Handle(), false);
  uint32_t exitCode = 0;
  // A document the shell handed to a program already running gives no
  // process to wait for: the start is all there is.
  if (process && !os::WaitForProcess(process, &exitCode)) {
    error = os::LastError();
    os::CloseProcess(process);
    Fail(InstallerExit::kWaitFailed, ErrorBoxText(Text(TextId::kWaitFailedLine1), os::ErrorText(error) + "."), title,
         ErrorBoxFlags());
  }
  os::CloseProcess(process);
  if (record_.Has(kLaunchCleanup)) CreatedPaths().RemoveAll();
  Halt(int(exitCode));
}

void TLaunch::Run(TForm1& form) { Sequence(&form); }

void TLaunch::RunSilently() {
  Sequence(nullptr);
  Halt(0);
}

}  // namespace sfx
