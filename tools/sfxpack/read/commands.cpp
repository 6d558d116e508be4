// sfxpack's commands that read installers: list, extract, verify, dump, texts, form, resource.
#include "tools/sfxpack/read/commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "compression/messages.h"
#include "payload/codepage_record.h"
#include "payload/filesrc.h"
#include "payload/names.h"
#include "payload/textform.h"
#include "payload/texts.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/streams.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/program_kind.h"
#include "tools/sfxpack/read/branding.h"
#include "tools/sfxpack/read/checksum_record.h"
#include "tools/sfxpack/read/extract.h"
#include "tools/sfxpack/read/inspect.h"
#include "tools/sfxpack/read/installer.h"
#include "tools/sfxpack/read/launch_info.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

bool PayloadMatches(std::span<const uint8_t> bytes, const FileChecksum& sum) {
  return bytes.size() == sum.size && Crc32(bytes.data(), bytes.size()) == sum.crc;
}

// The reading of the installer's zstd stream while it lives, when it has a
// zstd record; none for any other.
std::unique_ptr<TZstdPayload> ZstdReadingOf(const Installer& installer) {
  const std::optional<ZstdRecord> record = installer.Zstd();
  return record ? std::make_unique<TZstdPayload>(*record) : nullptr;
}

// After the reading: a zstd stream that did not end where its frame says.
void CheckZstdEnded(const TZstdPayload* zstd) {
  if (zstd && !zstd->Complete()) throw EReadError(msg::kCompressedDataDamaged);
}

}  // namespace

int RunList(const ListOptions& options) {
  if (options.codePage) CheckNameCodePage(options.codePage);
  const Installer installer(options.input);
  std::string brand;  // an installer's branding, for --json
  if (options.json && installer.IsImage()) {
    try {
      brand = BrandJson(installer.Image());
    } catch (const Exception& e) {
      throw Exception(options.input + ": " + e.Message());
    }
  }
  const uint32_t codePage = installer.NameCodePage(options.codePage);
  const std::optional<LaunchRecord>& launch = installer.Launch();
  if (installer.IsImage()) brand += LaunchJson(launch, codePage);
  const std::span<const uint8_t> payload = installer.Payload();
  TCustomMemoryStream stream(payload.data(), int32_t(payload.size()));
  const std::unique_ptr<TZstdPayload> zstd = ZstdReadingOf(installer);
  const std::vector<CarriedFile> files = InspectPayload(stream, codePage);
  CheckZstdEnded(zstd.get());
  int64_t stored = 0, size = 0;
  for (const CarriedFile& f : files) {
    stored += f.storedSize;
    size += f.size;
  }
  if (options.json) {
    std::printf("{\"files\": [");
    for (size_t i = 0; i < files.size(); ++i) {
      const CarriedFile& f = files[i];
      std::printf(
          "%s\n  {\"name\": %s, \"fileName\": %s, \"extractedName\": %s, \"compressed\": %s, "
          "\"method\": \"%s\", \"storedSize\": %lld, \"size\": %lld, \"crc32\": \"%08x\"}",
          i ? "," : "", JsonString(Utf8Name(f.name, codePage)).c_str(),
          JsonString(Utf8Name(f.fileName, codePage)).c_str(), JsonString(Utf8Name(f.extractedName, codePage)).c_str(),
          f.compressed ? "true" : "false", f.method, static_cast<long long>(f.storedSize),
          static_cast<long long>(f.size), unsigned(f.crc));
    }
    std::printf("\n], \"count\": %zu, \"storedSize\": %lld, \"size\": %lld, \"codePage\": %u%s}\n", files.size(),
                static_cast<long long>(stored), static_cast<long long>(size), unsigned(codePage), brand.c_str());
    return 0;
  }
  std::printf("%-14s %-24s %-10s %12s %12s %7s\n", "source", "extracted as", "stored", "stored size", "size",
              "ratio");
  for (const CarriedFile& f : files)
    std::printf("%-14s %s %-10s %12s %12s %7s\n", f.name.c_str(),
                PadRight(Utf8Name(f.extractedName, codePage), 24).c_str(),
                !f.compressed ? "raw"
                : zstd        ? "zstd"
                              : "compressed",
                Grouped(f.storedSize).c_str(), Grouped(f.size).c_str(), Percent(f.storedSize, f.size).c_str());
  std::printf("%s, %s bytes, stored in %s bytes (%s)\n", Counted(int64_t(files.size()), "file").c_str(),
              Grouped(size).c_str(), Grouped(stored).c_str(), Percent(stored, size).c_str());
  if (launch) std::printf("%s\n", LaunchLine(launch, codePage).c_str());
  return 0;
}

int RunExtract(const ExtractOptions& options) {
  // Held in memory as the installer holds its resource, so that the values
  // are read where they lie, as there.
  if (options.codePage) CheckNameCodePage(options.codePage);
  const Installer installer(options.input);
  const uint32_t codePage = installer.NameCodePage(options.codePage);
  const std::span<const uint8_t> bytes = installer.Payload();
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
  const std::optional<ChecksumRecord>& record = installer.Checksums();
  std::optional<TPayloadCheck> check;
  if (record) check.emplace(*record);
  const std::unique_ptr<TZstdPayload> zstd = ZstdReadingOf(installer);
  ExtractCount count;
  try {
    count = ExtractPayload(bytes, codePage, options.folder);
    CheckZstdEnded(zstd.get());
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
               (count.replaced == 1 ? " replaced by a later one of the same name, as the installer replaces it)"
                                    : " replaced by later ones of the same name, as the installer replaces them)");
  // On stdout, as every command's summary.
  Say("sfxpack: extracted " + Counted(count.files, "file") + " into " + options.folder + replaced);
  return 0;
}

int RunVerify(const VerifyOptions& options) {
  if (options.codePage) CheckNameCodePage(options.codePage);
  const Installer installer(options.input);
  const uint32_t codePage = installer.NameCodePage(options.codePage);
  const std::span<const uint8_t> payload = installer.Payload();
  TCustomMemoryStream stream(payload.data(), int32_t(payload.size()));
  const std::optional<ChecksumRecord>& record = installer.Checksums();
  const std::optional<LaunchRecord>& launch = installer.Launch();
  const std::unique_ptr<TZstdPayload> zstd = ZstdReadingOf(installer);
  std::vector<CarriedFile> files;
  std::vector<std::string> problems;
  try {
    files = InspectPayload(stream, codePage, &problems, ProgramToRun(launch));
    CheckZstdEnded(zstd.get());
  } catch (const Exception& e) {
    if (record) throw Exception(options.input + " is damaged: " + e.Message());
    throw;
  }
  for (std::string& problem : InstallProblems(files, codePage, ProgramToRun(launch)))
    problems.push_back(std::move(problem));
  FailWithAll(problems, "problems: the installer stops at the first");
  int64_t size = 0;
  for (const CarriedFile& f : files) {
    size += f.size;
    if (const size_t length = PathLength(f.extractedName, codePage); length > kLongNameWarning)
      std::fprintf(stderr,
                   "sfxpack: warning: %s is extracted under a name of %zu characters: with the temporary "
                   "folder it may not fit a Windows path of 259 characters\n",
                   f.name.c_str(), length);
  }
  // The program the installer starts itself (not an .msi, a batch file or a
  // document, which go to the program Windows has for them): the last file
  // of its name, the one on disk.
  const auto checkProgram = [&] {
    const std::string name = Utf8Name(ProgramToRun(launch), codePage);
    if (StartKindOf(name) != StartKind::Program) return;
    const CarriedFile* program = nullptr;
    for (const CarriedFile& f : files)
      if (os::UpperCaseUtf8(Utf8Name(f.extractedName, codePage)) == os::UpperCaseUtf8(name)) program = &f;
    if (!program) return;
    const std::string fault = pe::ProgramFault(program->head, uint64_t(program->size));
    if (!fault.empty())
      throw Exception(Utf8Name(program->extractedName, codePage) + " (" + program->name + ") " + fault +
                      ": Windows on x86 or x64 would not start it, and the installer would say \"" +
                      Text(TextId::kSetupFailedLine1) + "\"");
  };
  // Of an installer, not of a payload file.
  const auto saySigned = [&] {
    if (!installer.IsImage()) return;
    std::printf(installer.Image().HasCertificate()
                    ? "signed: a signature is there (whether it is trusted, osslsigncode verify tells)\n"
                    : "not signed\n");
  };
  if (!record) {
    checkProgram();
    std::printf("OK: %s, %s bytes, %s\n", Counted(int64_t(files.size()), "file").c_str(), Grouped(size).c_str(),
                files.size() == 1 ? "it extracts" : "all of them extract");
    std::printf("note: no checksum record; only that the data decodes could be checked, not that it is intact\n");
  } else {
    std::string wrong = CompareWithRecord(files, *record);
    if (wrong.empty() && !PayloadMatches(payload, record->payload))
      wrong = "the payload does not match its checksum record";
    if (wrong.empty() && !PayloadMatches(installer.Form(), record->form))
      wrong = "the status window (TFORM1) does not match its checksum record";
    if (!wrong.empty()) throw Exception(options.input + " is damaged: " + wrong);
    checkProgram();
    std::printf(
        "OK: %s, %s bytes, %s\n", Counted(int64_t(files.size()), "file").c_str(), Grouped(size).c_str(),
        files.size() == 1 ? "it extracts and matches its checksum" : "all of them extract and match their checksums");
  }
  saySigned();
  if (launch) std::printf("%s\n", LaunchLine(launch, codePage).c_str());
  return 0;
}

int RunDump(const DumpOptions& options) {
  if (options.codePage) CheckNameCodePage(options.codePage);
  const Installer installer(options.input);
  TextOptions text;
  text.codePage = installer.NameCodePage(options.codePage);
  // The launch record is no component stream: its fields, one a line.
  if (SameText(options.resource, kLaunchResource)) {
    if (!installer.Launch())
      throw Exception(options.input + " has no " + kLaunchResource +
                      " resource (it starts Setup.exe as an installer without launch options does)");
    std::fputs(LaunchText(*installer.Launch(), text.codePage).c_str(), stdout);
    return 0;
  }
  const std::span<const uint8_t> bytes =
      installer.Stream(options.resource.empty() ? kPayloadResource : options.resource);
  TCustomMemoryStream stream(bytes.data(), int32_t(bytes.size()));
  text.fullBytes = options.bytes;
  std::fputs(ObjectBinaryToText(stream, text).c_str(), stdout);
  // The text on stdout stays a form that form reads back; how the installer
  // hands over is said beside it.
  if (options.resource.empty())
    if (const std::optional<LaunchRecord>& launch = installer.Launch())
      std::fprintf(stderr, "sfxpack: the installer %s (dump --resource %s shows the record)\n",
                   LaunchLine(launch, text.codePage).c_str(), kLaunchResource);
  // The text form has no room to say how the compressed FileData are coded.
  if ((options.resource.empty() || SameText(options.resource, kPayloadResource)) && installer.Zstd())
    std::fprintf(stderr, "sfxpack: note: the compressed files' FileData are the pieces of one zstd stream (%s)\n",
                 kZstdResource);
  return 0;
}

int RunTexts(const TextsOptions& options) {
  std::string listing;
  if (options.input.empty()) {
    listing = TextsListing(nullptr);
  } else {
    const Installer installer(options.input, Installer::Kind::kImage);
    try {
      listing = TextsListing(&installer.Image());
    } catch (const pe::PeError& e) {
      throw Exception(options.input + ": " + e.Message());
    }
  }
  std::fwrite(listing.data(), 1, listing.size(), stdout);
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
  const Installer installer(options.exe, Installer::Kind::kImage);
  try {
    for (const pe::Resource& r : installer.Image().Resources())
      std::printf("%-8s %-20s lang %-5u %10zu bytes\n", r.type.ToString().c_str(), r.name.ToString().c_str(),
                  unsigned(r.language), r.data.size());
  } catch (const pe::PeError& e) {
    throw Exception(options.exe + ": " + e.Message());
  }
  return 0;
}

int RunResourceGet(const ResourceGetOptions& options) {
  const Installer installer(options.exe, Installer::Kind::kImage);
  WriteWholeFile(options.output, installer.Stream(options.name));
  return 0;
}

namespace {
// A new payload keeps the launch record while it still carries the program
// to run; otherwise the record goes (the installer then starts Setup.exe as
// one without launch options), with a note.
void KeepLaunchWhereItHolds(pe::PeImage& image) {
  const std::optional<LaunchRecord> launch = LaunchRecordOf(image);
  if (!launch) return;
  const auto names = image.FindRcData(kCodePageResource);
  const uint32_t codePage = names ? DecodeCodePageRecord(*names) : kDefaultCodePage;
  std::vector<CarriedFile> files;
  try {
    const std::vector<uint8_t> payload = image.RcData(kPayloadResource);
    TCustomMemoryStream stream(payload.data(), int32_t(payload.size()));
    files = InspectPayload(stream, codePage);
  } catch (const Exception&) {
    // A payload that does not extract keeps the record: the program may be
    // in it all the same, and verify says what is wrong with it.
    return;
  }
  if (CarriesProgram(files, launch, codePage)) return;
  image.RemoveRcData(kLaunchResource);
  std::fprintf(stderr,
               "sfxpack: note: the new payload carries no %s: the launch record (%s) is removed with it; the "
               "installer starts Setup.exe in the temporary folder\n",
               Utf8Name(launch->program, codePage).c_str(), kLaunchResource);
}
}  // namespace

int RunResourceSet(const ResourceSetOptions& options) {
  std::vector<uint8_t> data = ReadWholeFile(options.input);
  Installer installer(options.exe, Installer::Kind::kImage);
  pe::PeImage& image = installer.Image();
  std::vector<uint8_t> rewritten;
  try {
    if (image.HasCertificate())
      Warn(options.exe + " is signed; the copy is not (its signature would not match the changed program): sign " +
           options.output + " again");
    // A new payload does not say which code page its names are in: the one
    // given is recorded with it; without one the old payload's record would
    // lie about it, so it goes, and the names are then read as Windows-1252.
    if (options.codePage) {
      CheckNameCodePage(options.codePage);
      if (!SameText(options.name, kPayloadResource))
        throw Exception(std::string("--codepage goes with ") + kPayloadResource + ": it is the code page of its names");
    }
    const auto old = image.FindRcDataBytes(kPayloadResource);
    const bool newPayload = SameText(options.name, kPayloadResource) &&
                            !(old && std::equal(old->begin(), old->end(), data.begin(), data.end()));
    const auto record = image.FindRcData(kCodePageResource);  // a copy: it may be removed below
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
    // So does the zstd record, which a payload made by payload never needs;
    // set it again after a zstd payload.
    if (newPayload && image.RemoveRcData(kZstdResource))
      std::fprintf(stderr,
                   "sfxpack: note: the old payload's zstd record (%s) is removed with it: the new payload's "
                   "compressed files are read as PMCS10 streams\n",
                   kZstdResource);
    if (SameText(options.name, kCodePageResource)) DecodeCodePageRecord(data);
    if (SameText(options.name, kLaunchResource)) {
      try {
        LaunchRecord::Parse(data.data(), data.size());
      } catch (const Exception& e) {
        throw Exception(options.input + ": " + e.Message());
      }
    }
    if (SameText(options.name, kZstdResource)) ZstdRecord::Parse(data);
    image.SetRcData(options.name, std::move(data));
    if (newPayload) KeepLaunchWhereItHolds(image);
    // The checksum record belongs to the payload and the form it was made
    // for: written afresh for new ones, or left out when they do not extract.
    if (SameText(options.name, kPayloadResource) || SameText(options.name, kFormResource) ||
        SameText(options.name, kZstdResource))
      RefreshChecksumRecord(image);
    MarkCarriedResources(image);
    rewritten = image.Build();
  } catch (const pe::PeError& e) {
    throw Exception(options.exe + ": " + e.Message());
  }
  WriteWholeFile(options.output, rewritten);
  return 0;
}

}  // namespace sfx
