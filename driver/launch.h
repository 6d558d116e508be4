// The hand-over to the carried program as the installer's launch record says
// (payload/launch_record.h): the private folder, the start by kind, the
// wait, the clean-up, and the ending of an unattended run.
//
// Exit codes of an installer that waits (kLaunchWait) or runs silently
// (kLaunchSilent), for its own failures; the text its box shows (or would
// show) goes to the log first (LogPath):
//   0                  the program was started (without waiting)
//   the program's own  after waiting, whatever it is, 0 too
//   1  kDamaged        the installer is damaged (checksum or launch record), or start-up failed
//   2  kProgramMissing the program to run is not there after extraction
//   3  kExtractFailed  a file could not be extracted (cannot be written, an old one cannot be
//                      removed, a payload that cannot be read)
//   4  kFolderFailed   the temporary folder cannot be found, or the private folder cannot be made
//   5  kStartFailed    the program could not be started
//   6  kWaitFailed     the wait for the program failed
// Without either option a failure ends as in an installer without a record.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "payload/launch_record.h"

namespace sfx {

class TForm1;

enum class InstallerExit : uint32_t {
  kDamaged = 1,
  kProgramMissing = 2,
  kExtractFailed = 3,
  kFolderFailed = 4,
  kStartFailed = 5,
  kWaitFailed = 6,
};

// How a program is started: CreateProcess of application with commandLine,
// or (shell) ShellExecuteEx "open" of file with parameters.
struct StartCommand {
  bool shell = false;
  std::string application;  // CreateProcess
  std::string commandLine;
  std::string file;  // ShellExecuteEx
  std::string parameters;
};
// program: its full path; arguments: as they are to arrive; systemFolder:
// without a trailing backslash. A .exe is the program itself; a .msi is
// `msiexec.exe /i "program" arguments` and a .cmd or .bat is
// `cmd.exe /d /s /c ""program" arguments"` (with /s cmd takes away only the
// outer quotation marks), both from the system folder; anything else goes
// to the shell.
StartCommand BuildStart(const std::string& program, const std::string& arguments, const std::string& systemFolder);

// The log of a failed run: in the temporary folder (root), named after the
// installer: "C:\Users\me\AppData\Local\Temp\AcmeSetup.exe.log".
std::string LogPath(const std::string& tempFolder, const std::string& moduleFileName);

// One run with a launch record.
class TLaunch {
 public:
  explicit TLaunch(LaunchRecord record);
  const LaunchRecord& Record() const { return record_; }
  // Whether failures end with the exit codes above (waiting or silent).
  bool Unattended() const { return record_.Has(kLaunchWait) || record_.Has(kLaunchSilent); }

  // The whole sequence without any window: extraction, start, wait, end.
  [[noreturn]] void RunSilently();
  // The sequence from the status window's timer, after its first status
  // text: returns (for the end request) after a start without waiting, else
  // ends the program itself.
  void Run(TForm1& form);

  // A failure: the box (unless silent) and the log, then the clean-up and
  // the halt with code.
  [[noreturn]] void Fail(InstallerExit code, const std::string& text, const std::string& caption, uint32_t flags);
  // An exception that ended the extraction: the framework's exception report.
  [[noreturn]] void Fail(InstallerExit code, const std::exception& error);

 private:
  void Sequence(TForm1* form);
  void MakeFolder();
  void Extract();
  [[noreturn]] void End(InstallerExit code);
  void WriteLog(const std::string& caption, const std::string& text);

  LaunchRecord record_;
  std::string temp_;    // the temporary folder
  std::string folder_;  // where the files go
};

// The run's launch, while one is set (ProgramMain sets it at start-up).
TLaunch* ActiveLaunch();
void SetActiveLaunch(TLaunch* launch);

}  // namespace sfx
