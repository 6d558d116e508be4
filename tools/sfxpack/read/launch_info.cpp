// The launch record as the read commands show it.
#include "tools/sfxpack/read/launch_info.h"

#include "platform/exceptions.h"
#include "platform/os.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {

std::optional<LaunchRecord> LaunchRecordOf(const pe::PeImage& image) {
  const std::optional<std::vector<uint8_t>> bytes = image.FindRcData(kLaunchResource);
  if (!bytes) return std::nullopt;
  return LaunchRecord::Parse(bytes->data(), bytes->size());
}

std::string ProgramToRun(const std::optional<LaunchRecord>& record) {
  return record ? record->program : std::string(kDefaultProgram);
}

namespace {
const char* StartsWith(const std::string& program) {
  switch (StartKindOf(program)) {
    case StartKind::Program:
      return "program";
    case StartKind::Msi:
      return "msiexec";
    case StartKind::Batch:
      return "cmd";
    case StartKind::Shell:
      break;
  }
  return "shell";
}
}  // namespace

std::string LaunchLine(const std::optional<LaunchRecord>& record, uint32_t codePage) {
  if (!record) return std::string("starts ") + kDefaultProgram + " in the temporary folder";
  const LaunchRecord& r = *record;
  std::string line = "starts ";
  switch (StartKindOf(r.program)) {
    case StartKind::Msi:
      line += "msiexec /i ";
      break;
    case StartKind::Batch:
      line += "cmd /c ";
      break;
    case StartKind::Shell:
      line += "(the shell's \"open\") ";
      break;
    case StartKind::Program:
      break;
  }
  line += Utf8Name(r.program, codePage);
  if (!r.arguments.empty()) line.append(" ").append(Utf8Name(r.arguments, codePage));
  if (r.Has(kLaunchPassArgs)) line += " [and the installer's own arguments]";
  line += r.Has(kLaunchPrivate) ? " in a private folder" : " in the temporary folder";
  if (r.Has(kLaunchWait)) line += ", waits for it and ends with its exit code";
  if (r.Has(kLaunchCleanup)) line += ", then removes what it extracted";
  if (r.Has(kLaunchSilent)) line += "; no window, failures to its log";
  if (r.Has(kLaunchAdmin)) line += "; as administrator";
  return line;
}

std::string LaunchJson(const std::optional<LaunchRecord>& record, uint32_t codePage) {
  const LaunchRecord r = record.value_or(LaunchRecord{});
  const auto flag = [&](const char* key, LaunchFlag f) {
    return std::string(", \"") + key + "\": " + (r.Has(f) ? "true" : "false");
  };
  return ", \"launch\": {\"program\": " + JsonString(Utf8Name(r.program, codePage)) +
         ", \"arguments\": " + JsonString(Utf8Name(r.arguments, codePage)) + ", \"startsWith\": \"" +
         StartsWith(r.program) + "\"" + flag("privateFolder", kLaunchPrivate) + flag("passArgs", kLaunchPassArgs) +
         flag("wait", kLaunchWait) + flag("cleanup", kLaunchCleanup) + flag("silent", kLaunchSilent) +
         flag("admin", kLaunchAdmin) + "}";
}

std::string LaunchText(const LaunchRecord& r, uint32_t codePage) {
  const auto yes = [&](LaunchFlag f) { return r.Has(f) ? "yes\n" : "no\n"; };
  return "run = " + Utf8Name(r.program, codePage) + "\nargs = " + Utf8Name(r.arguments, codePage) +
         "\nstarts with = " + StartsWith(r.program) + "\nprivate = " + yes(kLaunchPrivate) +
         "pass-args = " + yes(kLaunchPassArgs) + "wait = " + yes(kLaunchWait) + "cleanup = " + yes(kLaunchCleanup) +
         "silent = " + yes(kLaunchSilent) + "admin = " + yes(kLaunchAdmin);
}

bool CarriesProgram(const std::vector<CarriedFile>& files, const std::optional<LaunchRecord>& record,
                    uint32_t codePage) {
  const std::string wanted = os::UpperCaseUtf8(Utf8Name(ProgramToRun(record), codePage));
  for (const CarriedFile& f : files)
    if (os::UpperCaseUtf8(Utf8Name(f.extractedName, codePage)) == wanted) return true;
  return false;
}

}  // namespace sfx
