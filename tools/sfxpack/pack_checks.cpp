// pack's refusals. They come before any file is opened: a FIFO would block
// the open, and a refusal leaves nothing written.
#include "tools/sfxpack/pack_checks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "payload/codepage_record.h"
#include "payload/names.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/os.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// A path as this program's text (UTF-8 on Linux, the ANSI code page on
// Windows) in the payload's code page; false when it cannot be written there.
bool ToPayloadText(const std::string& text, uint32_t codePage, std::string* out) {
  std::string utf8;
  return os::CodePageToUtf8(os::AnsiCodePage(), text, &utf8) && os::Utf8ToCodePage(codePage, utf8, out);
}

// The name part of a path given on this machine: "/" separates folders here
// too, and the file source's own rule takes "\" and ":".
std::string NamePart(const std::string& path) { return ExtractFileName(path.substr(path.find_last_of('/') + 1)); }

void CheckPlainFile(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(PathOf(path), error);
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular) return;
  if (error && status.type() == fs::file_type::none) return;  // the open says why
  std::string what;
  switch (status.type()) {
    case fs::file_type::directory:
      what = "a folder";
      break;
    case fs::file_type::fifo:
      what = "a FIFO";
      break;
    case fs::file_type::socket:
      what = "a socket";
      break;
    case fs::file_type::block:
    case fs::file_type::character:
      what = "a device";
      break;
    default:
      what = "not a plain file";
  }
  std::string text = path + " is " + what + ": an installer carries plain files";
  if (status.type() == fs::file_type::directory) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    text += "; give its files, e.g. " + folder + "/*";
  }
  throw Exception(text);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(PathOf(a), PathOf(b), error) && !error;
}

}  // namespace

void CheckNameCodePage(uint32_t codePage) {
  if (!IsNameCodePage(codePage))
    throw Exception("--codepage " + std::to_string(codePage) +
                    ": names can be packed in code page 874 or 1250 to 1258 (Windows-1252 by default)");
}

std::vector<PackFile> CheckedPackList(const PackOptions& options) {
  const uint32_t codePage = options.codePage;
  CheckNameCodePage(codePage);
  std::vector<PackFile> list;
  for (const std::string& file : options.files) {
    PackFile entry;
    entry.path = file;
    entry.compress = !options.store && std::find(options.raw.begin(), options.raw.end(), file) == options.raw.end();
    list.push_back(entry);
  }
  std::vector<std::optional<std::string>> renamed(list.size());
  for (const std::string& rename : options.renames) {
    const size_t eq = rename.find('=');
    if (eq == std::string::npos) throw Exception("--as " + rename + ": expected FILE=NAME");
    const std::string file = rename.substr(0, eq);
    bool found = false;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].path == file) {
        renamed[i] = rename.substr(eq + 1);
        found = true;
      }
    if (!found) throw Exception("--as " + rename + ": " + file + " is not among the files to carry");
  }
  for (const std::string& raw : options.raw)
    if (std::find(options.files.begin(), options.files.end(), raw) == options.files.end())
      throw Exception("--raw " + raw + ": not among the files to carry");

  for (const PackFile& file : list) CheckPlainFile(file.path);
  if (!options.output.empty() && options.output != "-")
    for (const PackFile& file : list)
      if (SameFile(options.output, file.path))
        throw Exception("the output " + options.output + " is the input " + file.path +
                        ": the installer would replace it; write it elsewhere");

  int64_t total = 0;
  for (PackFile& file : list) {
    std::error_code error;
    const auto size = fs::file_size(PathOf(file.path), error);
    if (error) continue;  // a missing file: the file source's own open says so
    if (int64_t(size) > kMaxCarriedFile)
      throw Exception(file.path + " is " + Grouped(int64_t(size)) +
                      " bytes: an installer can carry files of at most 512 MiB each");
    // A file that cannot be read is reported here, in the order given and
    // in the same words however many threads compress.
    TStdioStream::OpenRead(file.path);
    file.size = int64_t(size);
    total += file.size;
  }
  if (total > kMaxPayload)
    throw Exception("the files come to " + Grouped(total) + " bytes: an installer can carry at most 1 GiB in all");

  // Names: written in the payload's code page, plain Windows file names, and
  // no two the same where case does not count.
  std::map<std::string, size_t> taken;
  bool hasSetup = false;
  for (size_t i = 0; i < list.size(); ++i) {
    PackFile& file = list[i];
    const std::string name = renamed[i] ? *renamed[i] : NamePart(file.path);
    const std::string hint = "; give another name with --as";
    std::string carried, utf8;
    if (!os::CodePageToUtf8(os::AnsiCodePage(), name, &utf8))
      throw Exception("the name of " + file.path + " is not UTF-8, so its characters are unknown" + hint);
    if (!ToPayloadText(name, codePage, &carried))
      throw Exception("the name \"" + name + "\" cannot be written in " + CodePageName(codePage) +
                      " (the code page of the names; --codepage chooses another)" + hint);
    const NameFault fault = CarriedNameFault(carried, codePage);
    if (fault != NameFault::None) {
      const bool leaves = fault == NameFault::Separator || fault == NameFault::DotName;
      throw Exception("the name \"" + name + "\" " + NameFaultText(fault, name) +
                      (leaves ? "; give a plain file name with --as" : hint));
    }
    if (carried.size() > kLongNameWarning)
      Warn("the name of " + file.path + " is " + std::to_string(carried.size()) +
           " characters long: with the temporary folder it may not fit a Windows path of 259 characters");
    if (!ToPayloadText(file.path, codePage, &file.storedPath))
      throw Exception("the path " + file.path + " cannot be written in " + CodePageName(codePage) +
                      ": give the file by a path the code page can hold (e.g. from inside its folder)");
    const std::string key = os::UpperCaseUtf8(utf8);
    const auto [at, fresh] = taken.emplace(key, i);
    if (!fresh) {
      const PackFile& first = list[at->second];
      throw Exception("the names of " + first.path + " and " + file.path +
                      " are the same on Windows, where case does not count (\"" + name +
                      "\"): the second would replace the first; give one of them another name with --as");
    }
    hasSetup = hasSetup || key == "SETUP.EXE";
    file.extractedName = carried;
  }
  if (!hasSetup)
    Warn("no file is extracted as Setup.exe; the installer will report it missing");
  return list;
}

}  // namespace sfx
