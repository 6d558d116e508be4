// pack's refusals. They come before any file is opened: a FIFO would block
// the open, and a refusal leaves nothing written.
#include "tools/sfxpack/pack/pack_checks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "payload/codepage_record.h"
#include "payload/names.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/threads.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// ASCII is the same in every ANSI code page, in UTF-8 and in every code page
// names are packed in, so most names need no conversion. True (and text in
// out, when given) when text is ASCII.
bool AsciiText(const std::string& text, std::string* out) {
  if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
  if (out) *out = text;
  return true;
}

std::string AsciiUpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// A path as this program's text (UTF-8 on every system) in the payload's
// code page; false when it cannot be written there.
bool ToPayloadText(const std::string& text, uint32_t codePage, std::string* out) {
  return AsciiText(text, out) || os::Utf8ToCodePage(codePage, text, out);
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

// What one call to the system tells of a file where it can (the host's
// stat), so that thousands of files are looked at in few calls; Facts is
// false where the portable calls must ask.
struct FileFacts {
  bool regular = false;
  uint64_t size = 0;
  uint64_t device = 0, inode = 0;
  bool SameAs(const FileFacts& other) const { return device == other.device && inode == other.inode; }
};

#if defined(_WIN32)
bool Facts(const std::string&, FileFacts*) { return false; }
#else
bool Facts(const std::string& path, FileFacts* facts) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  *facts = {S_ISREG(status.st_mode), uint64_t(status.st_size), uint64_t(status.st_dev), uint64_t(status.st_ino)};
  return true;
}
#endif

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(PathOf(a), PathOf(b), error) && !error;
}

}  // namespace

// What a file is carried as: its name written in the payload's code page (a
// plain Windows file name), its path in that code page, and the name as
// Windows compares it; or why it cannot be. Made for each file on its own.
struct CarriedName {
  std::string given, carried, storedPath, key;
  std::exception_ptr refusal;      // of the name
  std::exception_ptr pathRefusal;  // of the path, told after the name's warning
};

CarriedName MakeCarriedName(const std::string& path, const std::string& name, uint32_t codePage) {
  CarriedName made;
  made.given = name;
  try {
    const std::string hint = "; give another name with --as";
    std::string utf8;
    if (!AsciiText(name, &utf8) && !os::CodePageToUtf8(65001, name, &utf8))  // UTF-8 as it stands, if it is
      throw Exception("the name of " + path + " is not UTF-8, so its characters are unknown" + hint);
    if (!ToPayloadText(name, codePage, &made.carried))
      throw Exception("the name \"" + name + "\" cannot be written in " + CodePageName(codePage) +
                      " (the code page of the names; --codepage chooses another)" + hint);
    // An ASCII name is the same in every code page: asked as UTF-8, which
    // needs no conversion, the rule gives what it gives in codePage.
    const NameFault fault = CarriedNameFault(made.carried, AsciiText(made.carried, nullptr) ? 65001 : codePage);
    if (fault != NameFault::None) {
      const bool leaves = fault == NameFault::Separator || fault == NameFault::DotName;
      throw Exception("the name \"" + name + "\" " + NameFaultText(fault, name) +
                      (leaves ? "; give a plain file name with --as" : hint));
    }
    made.key = AsciiText(utf8, nullptr) ? AsciiUpperCase(utf8) : os::UpperCaseUtf8(utf8);
  } catch (...) {
    made.refusal = std::current_exception();
    return made;
  }
  if (!ToPayloadText(path, codePage, &made.storedPath))
    made.pathRefusal = std::make_exception_ptr(
        Exception("the path " + path + " cannot be written in " + CodePageName(codePage) +
                  ": give the file by a path the code page can hold (e.g. from inside its folder)"));
  return made;
}

std::vector<PackFile> CheckedPackList(const PackOptions& options) {
  const uint32_t codePage = options.codePage;
  CheckNameCodePage(codePage);
  std::vector<PackFile> list(options.files.size());
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].path = options.files[i];
    list[i].compress = !options.store;
  }
  // The places of the files, in the order of their paths: --as and --raw may
  // name thousands of them, and each is looked up by halving.
  std::vector<size_t> byPath;
  if (!options.renames.empty() || !options.raw.empty()) {
    byPath.resize(list.size());
    for (size_t i = 0; i < byPath.size(); ++i) byPath[i] = i;
    std::stable_sort(byPath.begin(), byPath.end(), [&](size_t a, size_t b) { return list[a].path < list[b].path; });
  }
  // Every place a path is given at (a path may be given twice).
  struct PathOrder {
    const std::vector<PackFile>& list;
    bool operator()(size_t a, std::string_view b) const { return std::string_view(list[a].path) < b; }
    bool operator()(std::string_view a, size_t b) const { return a < std::string_view(list[b].path); }
  };
  const auto placesOf = [&](std::string_view path) {
    return std::equal_range(byPath.begin(), byPath.end(), path, PathOrder{list});
  };
  std::vector<std::optional<std::string>> renamed(list.size());
  for (const std::string& rename : options.renames) {
    const size_t eq = rename.find('=');
    if (eq == std::string::npos) throw Exception("--as " + rename + ": expected FILE=NAME");
    const std::string_view file = std::string_view(rename).substr(0, eq);
    const auto [first, last] = placesOf(file);
    if (first == last)
      throw Exception("--as " + rename + ": " + std::string(file) + " is not among the files to carry");
    for (auto at = first; at != last; ++at) renamed[*at] = rename.substr(eq + 1);
  }
  for (const std::string& raw : options.raw) {
    const auto [first, last] = placesOf(raw);
    if (first == last) throw Exception("--raw " + raw + ": not among the files to carry");
    for (auto at = first; at != last; ++at) list[*at].compress = false;
  }

  // Each file is looked at once (one stat where the host allows); the
  // refusal reported is the one a look at all files, one check after the
  // other, would meet first. A file is opened only once it has passed the
  // checks before (a FIFO would block the open). A file that cannot be read
  // is reported in the order given and in the same words however many
  // threads compress: raw and empty files are opened here, the others when
  // their blocks are read (the workers report the first in file order).
  const bool outputGiven = !options.output.empty() && options.output != "-";
  std::error_code outputError;
  const bool outputExists = outputGiven && fs::exists(PathOf(options.output), outputError);
  FileFacts outputFacts;
  const bool outputKnown = outputExists && Facts(options.output, &outputFacts);
  struct Look {
    int stage = 0;  // of the refusal: 1 not a plain file, 2 the output, 3 its size or its reading; 0 none
    std::exception_ptr refusal;
    bool opened = false;
  };
  std::vector<Look> looks(list.size());
  // The stats first, on as many threads as compress (a few hundred files
  // each): they are most of the time this takes on thousands of files.
  std::vector<FileFacts> allFacts(list.size());
  std::vector<char> factsKnown(list.size());
  std::atomic<size_t> next{0};
  const size_t jobs = options.jobs > 0 ? size_t(options.jobs) : size_t(ProcessorCount());
  // Each file's name is made there too; what is wrong with a name is told
  // below, in the order of the files, once the files have passed.
  std::vector<CarriedName> names(list.size());
  RunInParallel(int(std::clamp<size_t>((list.size() + 255) / 256, 1, jobs)), [&](int) {
    for (size_t i; (i = next++) < list.size();) {
      factsKnown[i] = Facts(list[i].path, &allFacts[i]);
      names[i] = MakeCarriedName(list[i].path, renamed[i] ? *renamed[i] : NamePart(list[i].path), codePage);
    }
  });
  for (size_t i = 0; i < list.size(); ++i) {
    PackFile& file = list[i];
    Look& look = looks[i];
    look.stage = 1;
    try {
      const FileFacts& facts = allFacts[i];
      const bool known = (outputKnown || !outputExists) && factsKnown[i] && facts.regular;
      if (!known) CheckPlainFile(file.path);
      look.stage = 2;
      if (outputExists && (known ? facts.SameAs(outputFacts) : SameFile(options.output, file.path)))
        throw Exception("the output " + options.output + " is the input " + file.path +
                        ": the installer would replace it; write it elsewhere");
      look.stage = 3;
      std::error_code error;
      const auto size = known ? facts.size : fs::file_size(PathOf(file.path), error);
      if (error) {  // a missing file: the file source's own open says so
        look.stage = 0;
        continue;
      }
      if (int64_t(size) > kMaxCarriedFile)
        throw Exception(file.path + " is " + Grouped(int64_t(size)) +
                        " bytes: an installer can carry files of at most 512 MiB each");
      look.opened = !known || !file.compress || size == 0;
      if (look.opened) TStdioStream::OpenRead(file.path);
      file.size = int64_t(size);
      look.stage = 0;
    } catch (...) {
      look.refusal = std::current_exception();
    }
  }
  const Look* refused = nullptr;
  for (const Look& l : looks)
    if (l.refusal && (!refused || l.stage < refused->stage)) refused = &l;
  if (refused && refused->stage == 3) {
    // Of the files before it, one not opened may be the first that cannot be read.
    for (size_t i = 0; i < size_t(refused - looks.data()); ++i)
      if (!looks[i].opened && list[i].size >= 0) TStdioStream::OpenRead(list[i].path);
  }
  if (refused) std::rethrow_exception(refused->refusal);
  int64_t total = 0;
  for (const PackFile& file : list) total += std::max<int64_t>(file.size, 0);
  if (total > kMaxPayload)
    throw Exception("the files come to " + Grouped(total) + " bytes: an installer can carry at most 1 GiB in all");

  // Names: no two the same where case does not count.
  std::unordered_map<std::string, size_t> taken;
  taken.reserve(list.size());
  bool hasSetup = false;
  const std::string program = os::UpperCaseUtf8(ProgramToRun(options.launch));
  for (size_t i = 0; i < list.size(); ++i) {
    PackFile& file = list[i];
    CarriedName& name = names[i];
    if (name.refusal) std::rethrow_exception(name.refusal);
    if (name.carried.size() > kLongNameWarning)
      Warn("the name of " + file.path + " is " + std::to_string(name.carried.size()) +
           " characters long: with the temporary folder it may not fit a Windows path of 259 characters");
    if (name.pathRefusal) std::rethrow_exception(name.pathRefusal);
    const auto [at, fresh] = taken.emplace(name.key, i);
    if (!fresh) {
      const PackFile& first = list[at->second];
      throw Exception("the names of " + first.path + " and " + file.path +
                      " are the same on Windows, where case does not count (\"" + name.given +
                      "\"): the second would replace the first; give one of them another name with --as");
    }
    hasSetup = hasSetup || name.key == program;
    file.storedPath = std::move(name.storedPath);
    file.extractedName = std::move(name.carried);
  }
  if (!hasSetup && !options.launch.run.empty())
    throw Exception("--run " + options.launch.run +
                    ": no file is extracted under that name (--as gives a file another)");
  if (!hasSetup)
    Warn("no file is extracted as Setup.exe; the installer will report it missing");
  return list;
}

}  // namespace sfx
