// What pack records of the installer's hand-over to its program: the launch
// options (--private, --run, --args, --pass-args, --wait, --cleanup,
// --silent, --admin), checked, and turned into the launch record
// (payload/launch_record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/launch_record.h"

namespace sfx {

struct PackFile;

struct LaunchOptions {
  bool privateFolder = false;
  std::string run;        // UTF-8, a carried name; "" for Setup.exe
  std::string arguments;  // UTF-8, as typed
  bool passArgs = false;
  bool wait = false;
  bool cleanup = false;
  bool silent = false;
  bool admin = false;
};

// The checks that need no file: --cleanup without --wait, arguments that
// the names' code page cannot hold or that are too long. Fails (Exception,
// one line naming the option).
void CheckLaunchOptions(const LaunchOptions& options, uint32_t codePage);

// The program pack makes the installer start, as given (UTF-8), a "/" in
// it taken for the "\" of a carried path.
std::string ProgramToRun(const LaunchOptions& options);

// The record for the carried files (their names as carried, in codePage):
// none when every option is the default. Fails (Exception) when --run names
// no carried file (case does not count, as on Windows); the record holds
// the carried spelling. Warns of names that, in the private folder under a
// typical temporary folder, would not fit a Windows path.
std::optional<LaunchRecord> MakeLaunchRecord(const LaunchOptions& options, const std::vector<PackFile>& list,
                                             uint32_t codePage);

}  // namespace sfx
