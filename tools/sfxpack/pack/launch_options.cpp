// The launch options, checked and made a record.
#include "tools/sfxpack/pack/launch_options.h"

#include <algorithm>

#include "payload/codepage_record.h"
#include "payload/names.h"
#include "platform/exceptions.h"
#include "platform/os.h"
#include "tools/sfxpack/pack/pack_checks.h"
#include "tools/sfxpack/pack/payload_build.h"
#include "tools/sfxpack/read/inspect.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {

void CheckLaunchOptions(const LaunchOptions& options, uint32_t codePage) {
  if (options.cleanup && !options.wait)
    throw Exception("--cleanup needs --wait: what was extracted can go only once the program has ended");
  std::string bytes;
  if (!os::Utf8ToCodePage(codePage, options.arguments, &bytes))
    throw Exception("--args: \"" + options.arguments + "\" cannot be written in " + CodePageName(codePage) +
                    " (the code page of the names and texts; --codepage chooses another)");
  if (bytes.find('\0') != std::string::npos) throw Exception("--args: the arguments hold a zero character");
  if (bytes.size() > kMaxLaunchArguments)
    throw Exception("--args: " + std::to_string(bytes.size()) + " characters, where a command line leaves room for " +
                    std::to_string(kMaxLaunchArguments));
}

std::string ProgramToRun(const LaunchOptions& options) {
  if (options.run.empty()) return kDefaultProgram;
  // A program in a folder of a tree: its path, "/" joining the parts as "\\" does.
  std::string program = options.run;
  std::replace(program.begin(), program.end(), '/', kPathSeparator);
  return program;
}

std::optional<LaunchRecord> MakeLaunchRecord(const LaunchOptions& options, const std::vector<PackFile>& list,
                                             uint32_t codePage) {
  LaunchRecord record;
  record.flags = uint16_t((options.privateFolder ? kLaunchPrivate : 0) | (options.passArgs ? kLaunchPassArgs : 0) |
                          (options.wait ? kLaunchWait : 0) | (options.cleanup ? kLaunchCleanup : 0) |
                          (options.silent ? kLaunchSilent : 0) | (options.admin ? kLaunchAdmin : 0));
  os::Utf8ToCodePage(codePage, options.arguments, &record.arguments);  // checked before
  const std::string wanted = os::UpperCaseUtf8(ProgramToRun(options));
  bool carried = false;
  for (const PackFile& file : list) {
    if (os::UpperCaseUtf8(Utf8Name(file.extractedName, codePage)) != wanted) continue;
    record.program = file.extractedName;
    carried = true;
  }
  if (!carried && !options.run.empty())
    throw Exception("--run " + options.run + ": no file is extracted under that name (--as gives a file another)");
  if (options.privateFolder) {
    // The private folder's name and a "\" come on top of the temporary folder.
    const size_t limit = kLongNameWarning - (kPrivateFolderNameLength + 1);
    for (const PackFile& file : list)
      if (const size_t length = PathLength(file.extractedName, codePage); length > limit && length <= kLongNameWarning)
        Warn("the name of " + file.path + " is " + std::to_string(length) +
             " characters long: in the private folder (" + std::to_string(kPrivateFolderNameLength + 1) +
             " more) under the temporary folder it may not fit a Windows path of 259 characters");
  }
  if (record.IsDefault()) return std::nullopt;
  return record;
}

}  // namespace sfx
