// sfxpack's commands that read installers: list, extract, verify, dump, form, resource.
#include "tools/sfxpack/commands.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "payload/codepage_record.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "payload/textform.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/reader.h"
#include "platform/streams.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/pack/brand.h"
#include "tools/sfxpack/pack/pack_checks.h"
#include "tools/sfxpack/read/checksum_record.h"
#include "tools/sfxpack/read/extract.h"
#include "tools/sfxpack/read/inspect.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

constexpr char kPayloadResource[] = "TFRMFILES";

bool IsImage(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z'; }

// The component stream of a resource when input is an executable, else the
// file itself, which is then taken to be a stream.
// codePage, when given, gets the code page of the names: the installer's
// record of it; where it has none (and for a bare stream) the one asked for,
// or Windows-1252. An installer that records another than the one asked for
// is refused: its names would be shown under other characters.
std::vector<uint8_t> StreamOfBytes(const std::string& input, std::vector<uint8_t> bytes,
                                   const std::string& resource = kPayloadResource, uint32_t* codePage = nullptr,
                                   uint32_t asked = 0) {
  if (asked) CheckNameCodePage(asked);
  if (codePage) *codePage = asked ? asked : kDefaultCodePage;
  if (!IsImage(bytes)) return bytes;
  try {
    pe::PeImage image(std::move(bytes));
    if (codePage)
      if (const auto record = image.FindRcData(kCodePageResource)) {
        const uint32_t recorded = DecodeCodePageRecord(*record);
        if (asked && asked != recorded)
          throw Exception("its names are in " + CodePageName(recorded) + " (its " + kCodePageResource +
                          " record says so), not in " + CodePageName(asked) + " as --codepage says");
        *codePage = recorded;
      }
    return image.RcData(resource);
  } catch (const Exception& e) {
    throw Exception(input + ": " + e.Message());
  }
}

std::vector<uint8_t> StreamOf(const std::string& input, const std::string& resource = kPayloadResource,
                              uint32_t* codePage = nullptr, uint32_t asked = 0) {
  return StreamOfBytes(input, ReadWholeFile(input), resource, codePage, asked);
}

// The checksum record of input when it is an executable that has one.
std::optional<ChecksumRecord> RecordOf(const std::string& input) {
  std::vector<uint8_t> bytes = ReadWholeFile(input);
  if (!IsImage(bytes)) return std::nullopt;
  try {
    return ChecksumRecordOf(pe::PeImage(std::move(bytes)));
  } catch (const Exception& e) {
    throw Exception(input + ": " + e.Message());
  }
}

void LoadInto(TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  stream.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  stream.SetPosition(0);
}

bool PayloadMatches(const std::vector<uint8_t>& bytes, const FileChecksum& sum) {
  return bytes.size() == sum.size && Crc32(bytes.data(), bytes.size()) == sum.crc;
}

}  // namespace

int RunList(const ListOptions& options) {
  TMemoryStream stream;
  std::vector<uint8_t> input = ReadWholeFile(options.input);
  std::string brand;  // an installer's branding, for --json
  if (options.json && IsImage(input)) {
    try {
      brand = BrandJson(input);
    } catch (const Exception& e) {
      throw Exception(options.input + ": " + e.Message());
    }
  }
  uint32_t codePage;
  LoadInto(stream, StreamOfBytes(options.input, std::move(input), kPayloadResource, &codePage, options.codePage));
  const std::vector<CarriedFile> files = InspectPayload(stream, codePage);
  int64_t stored = 0, size = 0;
  for (const CarriedFile& f : files) {
    stored += f.storedSize;
    size += f.size;
  }
  if (options.json) {
    std::printf("{\"files\": [");
    for (size_t i = 0; i < files.size(); ++i) {
      const CarriedFile& f = files[i];
      std::printf("%s\n  {\"name\": %s, \"fileName\": %s, \"extractedName\": %s, \"compressed\": %s, "
                  "\"storedSize\": %lld, \"size\": %lld, \"crc32\": \"%08x\"}",
                  i ? "," : "", JsonString(Utf8Name(f.name, codePage)).c_str(),
                  JsonString(Utf8Name(f.fileName, codePage)).c_str(), JsonString(Utf8Name(f.extractedName, codePage)).c_str(),
                  f.compressed ? "true" : "false", static_cast<long long>(f.storedSize), static_cast<long long>(f.size),
                  unsigned(f.crc));
    }
    std::printf("\n], \"count\": %zu, \"storedSize\": %lld, \"size\": %lld, \"codePage\": %u%s}\n", files.size(),
                static_cast<long long>(stored), static_cast<long long>(size), unsigned(codePage), brand.c_str());
    return 0;
  }
  std::printf("%-14s %-24s %-10s %12s %12s %7s\n", "source", "extracted as", "stored", "stored size", "size",
              "ratio");
  for (const CarriedFile& f : files)
    std::printf("%-14s %s %-10s %12s %12s %7s\n", f.name.c_str(),
                PadRight(Utf8Name(f.extractedName, codePage), 24).c_str(), f.compressed ? "compressed" : "raw",
                Grouped(f.storedSize).c_str(), Grouped(f.size).c_str(), Percent(f.storedSize, f.size).c_str());
  std::printf("%zu files, %s bytes, stored in %s bytes (%s)\n", files.size(), Grouped(size).c_str(),
              Grouped(stored).c_str(), Percent(stored, size).c_str());
  return 0;
}

int RunExtract(const ExtractOptions& options) {
  // Held in memory as the installer holds its resource, so that the values
  // are read where they lie, as there.
  uint32_t codePage;
  const std::vector<uint8_t> bytes = StreamOf(options.input, kPayloadResource, &codePage, options.codePage);
  std::string path = options.folder;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // As unzip and 7z do, the folder is made, with its parents, when it is missing.
  std::error_code error;
  if (std::filesystem::exists(PathOf(path), error) && !std::filesystem::is_directory(PathOf(path), error))
    throw Exception(options.folder + " is not a folder");
  std::filesystem::create_directories(PathOf(path), error);
  if (error) throw Exception("cannot make the folder " + options.folder + ": " + error.message());
  // With a checksum record, each file (its bytes and its name) is compared as
  // it is written, as the installer does; a damaged one is deleted and named.
  const std::optional<ChecksumRecord> record = RecordOf(options.input);
  std::optional<TPayloadCheck> check;
  if (record) check.emplace(*record);
  ExtractCount count;
  try {
    count = ExtractPayload(bytes, codePage, options.folder);
  } catch (const Exception& e) {
    if (check && !check->DamagedFile().empty())
      throw Exception(options.input + " is damaged: " + ExtractFileName(check->DamagedFile()) +
                      " is not as it was packed (deleted); download the installer again");
    if (record && !PayloadMatches(bytes, record->payload)) throw Exception(options.input + " is damaged: " + e.Message());
    throw;
  }
  if (check && !check->PayloadComplete())
    throw Exception(options.input + " is damaged: it carries fewer files than its checksum record");
  for (const std::string& name : count.written) Detail("  " + name);
  std::string replaced;
  if (count.replaced)
    replaced = " (" + std::to_string(count.files + count.replaced) + " carried; " + std::to_string(count.replaced) +
               " replaced by a later one of the same name, as the installer replaces them)";
  if (CurrentVerbosity() != Verbosity::kQuiet)
    std::fprintf(stderr, "sfxpack: extracted %d files into %s%s\n", count.files, options.folder.c_str(),
                 replaced.c_str());
  return 0;
}

int RunVerify(const VerifyOptions& options) {
  TMemoryStream stream;
  uint32_t codePage;
  LoadInto(stream, StreamOf(options.input, kPayloadResource, &codePage, options.codePage));
  const std::optional<ChecksumRecord> record = RecordOf(options.input);
  std::vector<CarriedFile> files;
  try {
    files = InspectPayload(stream, codePage);
  } catch (const Exception& e) {
    if (record) throw Exception(options.input + " is damaged: " + e.Message());
    throw;
  }
  CheckInstallsAsCarried(files, codePage);
  int64_t size = 0;
  for (const CarriedFile& f : files) {
    size += f.size;
    if (f.extractedName.size() > kLongNameWarning)
      std::fprintf(stderr, "sfxpack: warning: %s is extracted under a name of %zu characters: with the temporary "
                           "folder it may not fit a Windows path of 259 characters\n", f.name.c_str(),
                   f.extractedName.size());
  }
  if (!record) {
    std::printf("OK: %zu files, %s bytes, all of them extract\n", files.size(), Grouped(size).c_str());
    std::printf("note: no checksum record; only that the data decodes could be checked, not that it is intact\n");
  } else {
    std::string wrong = CompareWithRecord(files, *record);
    if (wrong.empty() && !PayloadMatches(StreamOf(options.input), record->payload))
      wrong = "the payload does not match its checksum record";
    if (wrong.empty() && !PayloadMatches(pe::PeImage(ReadWholeFile(options.input)).FindRcData("TFORM1").value_or(
                                             std::vector<uint8_t>{}),
                                         record->form))
      wrong = "the status window (TFORM1) does not match its checksum record";
    if (!wrong.empty()) throw Exception(options.input + " is damaged: " + wrong);
    std::printf("OK: %zu files, %s bytes, all of them extract and match their checksums\n", files.size(),
                Grouped(size).c_str());
  }
  return 0;
}

int RunDump(const DumpOptions& options) {
  TMemoryStream stream;
  TextOptions text;
  LoadInto(stream, StreamOf(options.input, options.resource.empty() ? kPayloadResource : options.resource,
                            &text.codePage, options.codePage));
  text.fullBytes = options.bytes;
  std::fputs(ObjectBinaryToText(stream, text).c_str(), stdout);
  return 0;
}

int RunForm(const FormOptions& options) {
  CheckNameCodePage(options.codePage);
  const std::vector<uint8_t> bytes = ReadWholeFile(options.text);
  TMemoryStream stream;
  try {
    ObjectTextToBinary(std::string(bytes.begin(), bytes.end()), stream, options.codePage);
  } catch (const Exception& e) {
    throw Exception(options.text + ": " + e.Message());
  }
  WriteWholeFile(options.output, {stream.Memory(), size_t(stream.DataSize())});
  return 0;
}

int RunResourceList(const ResourceListOptions& options) {
  try {
    pe::PeImage image(ReadWholeFile(options.exe));
    for (const pe::Resource& r : image.Resources())
      std::printf("%-8s %-20s lang %-5u %10zu bytes\n", r.type.ToString().c_str(), r.name.ToString().c_str(),
                  unsigned(r.language), r.data.size());
  } catch (const pe::PeError& e) {
    throw Exception(options.exe + ": " + e.Message());
  }
  return 0;
}

int RunResourceGet(const ResourceGetOptions& options) {
  std::vector<uint8_t> data;
  try {
    data = pe::PeImage(ReadWholeFile(options.exe)).RcData(options.name);
  } catch (const pe::PeError& e) {
    throw Exception(options.exe + ": " + e.Message());
  }
  WriteWholeFile(options.output, data);
  return 0;
}

int RunResourceSet(const ResourceSetOptions& options) {
  std::vector<uint8_t> data = ReadWholeFile(options.input);
  std::vector<uint8_t> rewritten;
  try {
    pe::PeImage image(ReadWholeFile(options.exe));
    // A new payload does not say which code page its names are in: the one
    // given is recorded with it; without one the old payload's record would
    // lie about it, so it goes, and the names are then read as Windows-1252.
    if (options.codePage) {
      CheckNameCodePage(options.codePage);
      if (!SameText(options.name, kPayloadResource))
        throw Exception(std::string("--codepage goes with ") + kPayloadResource + ": it is the code page of its names");
    }
    const bool newPayload = SameText(options.name, kPayloadResource) && image.FindRcData(kPayloadResource) != data;
    const auto record = image.FindRcData(kCodePageResource);
    if (options.codePage && SameText(options.name, kPayloadResource)) {
      if (options.codePage == kDefaultCodePage)
        image.RemoveRcData(kCodePageResource);
      else
        image.SetRcData(kCodePageResource, EncodeCodePageRecord(options.codePage));
    } else if (record && newPayload) {
      image.RemoveRcData(kCodePageResource);
      std::fprintf(stderr,
                   "sfxpack: note: the record of the old payload's code page (%s, %s) is removed with it: "
                   "the new names are read as %s; give --codepage for another\n",
                   kCodePageResource, CodePageName(DecodeCodePageRecord(*record)).c_str(),
                   CodePageName(kDefaultCodePage).c_str());
    }
    if (SameText(options.name, kCodePageResource)) DecodeCodePageRecord(data);
    image.SetRcData(options.name, std::move(data));
    // The checksum record belongs to the payload and the form it was made
    // for: written afresh for new ones, or left out when they do not extract.
    if (SameText(options.name, kPayloadResource) || SameText(options.name, "TFORM1")) RefreshChecksumRecord(image);
    rewritten = image.Build();
  } catch (const pe::PeError& e) {
    throw Exception(options.exe + ": " + e.Message());
  }
  WriteWholeFile(options.output, rewritten);
  return 0;
}

}  // namespace sfx
