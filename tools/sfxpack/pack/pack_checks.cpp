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

#include "payload/codepage_record.h"
#include "payload/names.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/threads.h"
#include "tools/pe/program_kind.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/system.h"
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

// A carried file by the tool's one rule for inputs, with the hint for a
// folder that its files are what to give.
void CheckPlainFile(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code error;
  const bool isFolder = fs::is_directory(PathOf(path), error);
  const std::string hint = isFolder ? "; give its files, e.g. " + folder + "/*" : "";
  CheckPlainInput(path, "an installer carries plain files" + hint, false);
}

using sys::Facts;
using sys::FileFacts;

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

// name: the carried path, parts joined by "\\"; shown: as the user spelled it.
CarriedName MakeCarriedName(const std::string& path, const std::string& name, const std::string& shown,
                            uint32_t codePage) {
  CarriedName made;
  made.given = shown;
  try {
    const std::string hint = "; give another name with --as";
    std::string utf8;
    if (!AsciiText(name, &utf8) && !os::CodePageToUtf8(65001, name, &utf8))  // UTF-8 as it stands, if it is
      throw Exception("the name of " + path + " is not UTF-8, so its characters are unknown" + hint);
    if (!ToPayloadText(name, codePage, &made.carried))
      throw Exception("the name \"" + shown + "\" cannot be written in " + CodePageName(codePage) +
                      " (the code page of the names; --codepage chooses another)" + hint);
    // An ASCII name is the same in every code page: asked as UTF-8, which
    // needs no conversion, the rule gives what it gives in codePage.
    const PathFault fault = CarriedPathFault(made.carried, AsciiText(made.carried, nullptr) ? 65001 : codePage);
    if (fault) {
      const bool leaves = fault.fault == NameFault::Separator || fault.fault == NameFault::DotName ||
                          (fault.fault == NameFault::Empty && !name.empty() && name[0] == kPathSeparator);
      // Told in this program's text: the part as UTF-8.
      PathFault told = fault;
      if (!AsciiText(fault.part, nullptr)) os::CodePageToUtf8(codePage, fault.part, &told.part);
      throw Exception("the name \"" + shown + "\" " +
                      (leaves ? std::string("would leave the temporary folder") : PathFaultText(told, shown)) +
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

namespace {

// One file to carry as named on the command line: the path as given (which
// --as and --raw name, and messages show), where it is on this machine, and
// the carried path it gets unless --as says another (UTF-8, parts joined by "\").
struct Input {
  std::string given, disk, carried;
};

std::string OnDisk(const PackOptions& options, const std::string& given) {
  if (options.directory.empty() || PathOf(given).is_absolute()) return given;
  return NameOf(PathOf(options.directory) / PathOf(given));
}

// The entries of a folder in the order of their names, folders walked as
// they come: a folder's files follow each other, as the installer makes them.
void WalkFolder(const PackOptions& options, const std::string& given, const std::string& carried,
                std::vector<Input>& inputs) {
  std::error_code error;
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(OnDisk(options, given)), error))
    entries.emplace_back(NameOf(entry.path().filename()), entry);
  if (error) throw Exception("cannot read the folder " + given + ": " + error.message());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, entry] : entries) {
    const std::string path = given == "." ? name : given + "/" + name;
    const std::string inside = carried.empty() ? name : carried + kPathSeparator + name;
    std::error_code statusError;
    if (entry.is_directory(statusError)) {
      if (entry.is_symlink(statusError)) {
        Warn(path + " is a link to a folder: not followed, nothing in it is carried");
        continue;
      }
      WalkFolder(options, path, inside, inputs);
    } else {
      inputs.push_back({path, OnDisk(options, path), inside});
    }
  }
}

// The files named on the command line, folders opened with -r.
std::vector<Input> ExpandInputs(const PackOptions& options) {
  std::vector<Input> inputs;
  for (const std::string& given : options.files) {
    const std::string disk = OnDisk(options, given);
    std::error_code error;
    if (!options.recurse) {
      inputs.push_back({given, disk, NamePart(given)});
      continue;
    }
    // With -r the path as given is the carried one, as zip keeps it.
    const fs::path normal = PathOf(given).lexically_normal();
    std::string relative = NameOf(normal);
    while (relative.size() > 1 && relative.back() == '/') relative.pop_back();
    if (normal.is_absolute() || normal.has_root_name() || relative == ".." || relative.rfind("../", 0) == 0)
      throw Exception(given +
                      " is not inside the current folder: with -r a file is carried under the path given; "
                      "name it from its parent folder (-C DIR)");
    std::string carried = relative == "." ? std::string() : relative;
    std::replace(carried.begin(), carried.end(), '/', kPathSeparator);
    if (fs::is_directory(PathOf(disk), error))
      WalkFolder(options, relative, carried, inputs);
    else
      inputs.push_back({given, disk, carried});
  }
  return inputs;
}

// The files in the order given (folders opened), with --as's names (nullopt:
// the carried path the input has; renamedAs: as the user spelled them) and
// --raw applied.
std::vector<PackFile> ListedFiles(const PackOptions& options, const std::vector<Input>& inputs,
                                  std::vector<std::optional<std::string>>& renamed,
                                  std::vector<std::optional<std::string>>& renamedAs) {
  std::vector<PackFile> list(inputs.size());
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].path = inputs[i].disk;
    list[i].compress = !options.store;
  }
  // The places of the files, in the order of their paths as given: --as and
  // --raw may name thousands of them, and each is looked up by halving.
  std::vector<size_t> byPath;
  if (!options.renames.empty() || !options.raw.empty()) {
    byPath.resize(list.size());
    for (size_t i = 0; i < byPath.size(); ++i) byPath[i] = i;
    std::stable_sort(byPath.begin(), byPath.end(),
                     [&](size_t a, size_t b) { return inputs[a].given < inputs[b].given; });
  }
  // Every place a path is given at (a path may be given twice).
  struct PathOrder {
    const std::vector<Input>& inputs;
    bool operator()(size_t a, std::string_view b) const { return std::string_view(inputs[a].given) < b; }
    bool operator()(std::string_view a, size_t b) const { return a < std::string_view(inputs[b].given); }
  };
  const auto placesOf = [&](std::string_view path) {
    return std::equal_range(byPath.begin(), byPath.end(), path, PathOrder{inputs});
  };
  renamed.assign(list.size(), std::nullopt);
  renamedAs.assign(list.size(), std::nullopt);
  for (const std::string& rename : options.renames) {
    const size_t eq = rename.find('=');
    if (eq == std::string::npos) throw Exception("--as " + rename + ": expected FILE=NAME");
    const std::string_view file = std::string_view(rename).substr(0, eq);
    const auto [first, last] = placesOf(file);
    if (first == last)
      throw Exception("--as " + rename + ": " + std::string(file) + " is not among the files to carry");
    // A path: "/" joins its folders as "\\" does.
    std::string name = rename.substr(eq + 1);
    std::replace(name.begin(), name.end(), '/', kPathSeparator);
    for (auto at = first; at != last; ++at) {
      renamed[*at] = name;
      renamedAs[*at] = rename.substr(eq + 1);
    }
  }
  for (const std::string& raw : options.raw) {
    const auto [first, last] = placesOf(raw);
    if (first == last) throw Exception("--raw " + raw + ": not among the files to carry");
    for (auto at = first; at != last; ++at) list[*at].compress = false;
  }
  return list;
}

// What one look at each file tells, taken on as many threads as compress (a
// few hundred files each): the stats are most of the time the checks take on
// thousands of files. Each file's carried name is made there too.
struct Looks {
  std::vector<FileFacts> facts;
  std::vector<char> known;  // facts[i] holds: a plain file whose facts the host's one call gave
  std::vector<CarriedName> names;
};

Looks LookAtFiles(const PackOptions& options, const std::vector<Input>& inputs, const std::vector<PackFile>& list,
                  const std::vector<std::optional<std::string>>& renamed,
                  const std::vector<std::optional<std::string>>& renamedAs) {
  Looks looks{std::vector<FileFacts>(list.size()), std::vector<char>(list.size()),
              std::vector<CarriedName>(list.size())};
  std::atomic<size_t> next{0};
  const size_t jobs = options.jobs > 0 ? size_t(options.jobs) : size_t(ProcessorCount());
  RunInParallel(int(std::clamp<size_t>((list.size() + 255) / 256, 1, jobs)), [&](int) {
    for (size_t i; (i = next++) < list.size();) {
      looks.known[i] = Facts(list[i].path, &looks.facts[i]) && looks.facts[i].regular;
      looks.names[i] = MakeCarriedName(inputs[i].given, renamed[i] ? *renamed[i] : inputs[i].carried,
                                       renamed[i] ? *renamedAs[i] : inputs[i].carried, options.codePage);
    }
  });
  return looks;
}

// The output, where it exists already: no input may be it.
struct Output {
  std::string path;
  bool exists = false;
  bool known = false;  // facts holds
  FileFacts facts;
  bool Is(const std::string& file, const FileFacts* fileFacts) const {
    return exists && (fileFacts ? fileFacts->SameAs(facts) : SameFile(path, file));
  }
};

Output OutputOf(const PackOptions& options) {
  Output output{options.output};
  std::error_code error;
  output.exists = !options.output.empty() && options.output != "-" && fs::exists(PathOf(options.output), error);
  output.known = output.exists && Facts(options.output, &output.facts);
  return output;
}

// Each file's size, and what cannot be read: raw and empty files are opened
// here, the others when their blocks are read (the workers report the first
// in file order), so a file that cannot be read is reported in the order
// given and in the same words however many threads compress. A missing file
// is told here, before any warning about the list, in the open's words.
void SizeFiles(std::vector<PackFile>& list, const std::vector<const FileFacts*>& facts) {
  std::vector<char> opened(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    PackFile& file = list[i];
    try {
      std::error_code error;
      const auto size = facts[i] ? facts[i]->size : fs::file_size(PathOf(file.path), error);
      if (error) {  // a missing file, told before any warning: the open says why
        TStdioStream::OpenRead(file.path);
        continue;
      }
      if (int64_t(size) > kMaxCarriedFile)
        throw Exception(file.path + " is " + Grouped(int64_t(size)) +
                        " bytes: an installer can carry files of at most 512 MiB each");
      opened[i] = !facts[i] || !file.compress || size == 0;
      if (opened[i]) TStdioStream::OpenRead(file.path);
      file.size = int64_t(size);
    } catch (...) {
      // Of the files before it, one not opened may be the first that cannot be read.
      for (size_t before = 0; before < i; ++before)
        if (!opened[before] && list[before].size >= 0) TStdioStream::OpenRead(list[before].path);
      throw;
    }
  }
  int64_t total = 0;
  for (const PackFile& file : list) total += std::max<int64_t>(file.size, 0);
  if (total > kMaxPayload)
    throw Exception("the files come to " + Grouped(total) + " bytes: an installer can carry at most 1 GiB in all");
}

// The files' checks, each over all files before the next, so that the
// refusal told is the first a look at all of them meets: every input a
// plain file, none of them the output, then their sizes and their reading.
// No file is opened before it has passed the checks before (a FIFO would
// block the open).
void CheckFiles(const PackOptions& options, std::vector<PackFile>& list, const Looks& looks) {
  const Output output = OutputOf(options);
  // The facts of one call where they hold for every check.
  std::vector<const FileFacts*> facts(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    if ((output.known || !output.exists) && looks.known[i]) facts[i] = &looks.facts[i];
  for (size_t i = 0; i < list.size(); ++i)
    if (!facts[i]) CheckPlainFile(list[i].path);
  for (size_t i = 0; i < list.size(); ++i)
    if (output.Is(list[i].path, facts[i]))
      throw Exception("the output " + options.output + " is the input " + list[i].path +
                      ": the installer would replace it; write it elsewhere");
  SizeFiles(list, facts);
}

// The carried names, in the order of the files: each one's own refusal, no
// two the same where case does not count in one folder, a file and a folder
// of one name included; every problem told, one line each.
void NameFiles(const PackOptions& options, const std::vector<Input>& inputs, std::vector<PackFile>& list,
               std::vector<CarriedName>& names) {
  const uint32_t codePage = options.codePage;
  const std::string program = os::UpperCaseUtf8(ProgramToRun(options.launch));
  std::unordered_map<std::string, size_t> taken;    // the files, by key
  std::unordered_map<std::string, size_t> folders;  // the folders the files make, by key: the first file in each
  taken.reserve(list.size());
  std::vector<std::string> problems;
  bool hasSetup = false;
  for (size_t i = 0; i < list.size(); ++i) {
    PackFile& file = list[i];
    CarriedName& name = names[i];
    const std::string& given = inputs[i].given;
    try {
      if (name.refusal) std::rethrow_exception(name.refusal);
    } catch (const std::exception& e) {
      problems.push_back(ErrorMessage(e));
      continue;
    }
    if (const size_t length = PathLength(name.carried, codePage); length > kLongNameWarning)
      Warn("the name of " + given + " is " + std::to_string(length) +
           " characters long: with the temporary folder it may not fit a Windows path of 259 characters");
    try {
      if (name.pathRefusal) std::rethrow_exception(name.pathRefusal);
    } catch (const std::exception& e) {
      problems.push_back(ErrorMessage(e));
      continue;
    }
    const auto [at, fresh] = taken.emplace(name.key, i);
    if (!fresh) {
      problems.push_back("the names of " + inputs[at->second].given + " and " + given +
                         " are the same on Windows, where case does not count (\"" + name.given +
                         "\"): the second would replace the first; give one of them another name with --as");
      continue;
    }
    if (const auto folder = folders.find(name.key); folder != folders.end())
      problems.push_back("the name of " + given + " (\"" + name.given +
                         "\") is on Windows, where case does not count, "
                         "the folder that " +
                         inputs[folder->second].given +
                         " is carried in: a file and a folder cannot have one name; give one of them another name "
                         "with --as");
    // Every folder of the path ("A", "A\\B" of "A\\B\\C"), the file's key ending at each "\\".
    for (size_t cut = name.key.find(kPathSeparator); cut != std::string::npos;
         cut = name.key.find(kPathSeparator, cut + 1)) {
      const std::string folder = name.key.substr(0, cut);
      if (!folders.emplace(folder, i).second) continue;
      if (const auto same = taken.find(folder); same != taken.end())
        problems.push_back("the name of " + inputs[same->second].given + " (\"" + names[same->second].given +
                           "\") is on Windows, where case does not count, the folder that " + given +
                           " is carried in: a file and a folder cannot have one name; give one of them another "
                           "name with --as");
    }
    hasSetup = hasSetup || name.key == program;
    file.storedPath = std::move(name.storedPath);
    file.extractedName = std::move(name.carried);
  }
  FailWithAll(problems, "names cannot be carried as given; nothing was written");
  if (!hasSetup && !options.launch.run.empty())
    throw Exception("--run " + options.launch.run +
                    ": no file is extracted under that name (--as gives a file another)");
  if (!hasSetup)
    Warn("no file is extracted as Setup.exe; the installer will report it missing");
  else
    CheckProgramToRun(list, options.codePage, ProgramToRun(options.launch));
}

}  // namespace

std::vector<PackFile> CheckedPackList(const PackOptions& options) {
  CheckNameCodePage(options.codePage);
  const std::vector<Input> inputs = ExpandInputs(options);
  std::vector<std::optional<std::string>> renamed, renamedAs;
  std::vector<PackFile> list = ListedFiles(options, inputs, renamed, renamedAs);
  Looks looks = LookAtFiles(options, inputs, list, renamed, renamedAs);
  CheckFiles(options, list, looks);
  NameFiles(options, inputs, list, looks.names);
  return list;
}

void CheckProgramToRun(const std::vector<PackFile>& list, uint32_t codePage, const std::string& programName) {
  // As a path is carried: "\" between its parts, whichever was typed.
  const auto key = [](std::string utf8) {
    std::replace(utf8.begin(), utf8.end(), '/', '\\');
    return AsciiText(utf8, nullptr) ? AsciiUpperCase(utf8) : os::UpperCaseUtf8(utf8);
  };
  // Only a program the installer starts itself must be one: an .msi, a
  // batch file or a document goes to the program Windows has for it.
  if (StartKindOf(programName) != StartKind::Program) return;
  const std::string wanted = key(programName);
  const PackFile* program = nullptr;
  for (const PackFile& file : list) {
    std::string utf8;
    if (!AsciiText(file.extractedName, &utf8) && !os::CodePageToUtf8(codePage, file.extractedName, &utf8)) continue;
    if (key(utf8) == wanted) program = &file;  // the last of a name is the one on disk
  }
  if (!program || program->size < 0) return;
  std::vector<uint8_t> head(size_t(std::min<int64_t>(program->size, int64_t(pe::kProgramHeadSize))));
  const auto in = TStdioStream::OpenRead(program->path);
  if (!head.empty()) head.resize(size_t(std::max(in->Read(head.data(), int32_t(head.size())), 0)));
  const std::string fault = pe::ProgramFault(head, uint64_t(program->size));
  if (!fault.empty())
    Warn(programName + (program->path == programName ? std::string() : " (" + program->path + ")") + " " + fault +
         ": Windows on x86 or x64 would not start it");
}

}  // namespace sfx
