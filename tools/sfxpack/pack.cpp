// sfxpack pack and payload: the payload form from the user's files, and the installer around it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "payload/codepage_record.h"
#include "payload/filesrc.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/checksum_record.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/inspect.h"
#include "tools/sfxpack/pack_checks.h"
#include "tools/sfxpack/payload_build.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

constexpr char kPayloadResource[] = "TFRMFILES";

// `list` is left with the files as carried.
std::vector<uint8_t> BuildPayload(const PackOptions& options, std::vector<PackFile>& list,
                                  PayloadObserver* observer = nullptr) {
  list = CheckedPackList(options);
  const bool progress = CurrentVerbosity() != Verbosity::kQuiet;
  std::vector<uint8_t> payload = WritePayload(list, {options.jobs, progress, options.level}, observer);
  if (int64_t(payload.size()) > kMaxPayload) {
    if (observer) observer->Moving();
    throw Exception("the payload would be " + Grouped(int64_t(payload.size())) +
                    " bytes: an installer can carry at most 1 GiB in all");
  }
  return payload;
}

// Writes the payload into the installer's part file while the payload is
// being written, at the place the stub's resource section will give it, so
// that the file system's copy runs beside the compression; the rest of the
// installer follows once the payload is complete. Whatever goes wrong here
// (a stub that cannot be rewritten, an output that cannot be created or
// written) only ends the streaming: the installer is then written whole
// afterwards, which reports the error where it always has.
class TPayloadStreamer : public PayloadObserver {
 public:
  TPayloadStreamer(const std::string& output, const std::vector<uint8_t>& stub, size_t files)
      : output_(output), stub_(stub), files_(files) {}

  void Written(std::span<const uint8_t> written) override {
    base_ = written.data();
    published_ = written.size();
  }
  void Moving() override {
    off_ = true;
    while (busy_) SleepMilliseconds(0);
  }
  // No more payload comes.
  void Finish() { finished_ = true; }

  // The streaming thread: until Finish, writes what has been published.
  void Run() {
    constexpr size_t kStep = size_t(4) << 20;
    for (;;) {
      const size_t end = published_;
      if (!off_ && end > flushed_) {
        busy_ = true;
        if (!off_) {
          try {
            if (!out_) Open();
            const size_t n = std::min(end - flushed_, kStep);
            WriteAll(*out_, {base_.load() + flushed_, n});
            flushed_ += n;
          } catch (const Exception&) {
            off_ = true;
          }
        }
        busy_ = false;
      } else if (finished_) {
        break;
      } else {
        SleepMilliseconds(1);
      }
    }
  }

  // The output file with all of `payload` in place, or null when the
  // streaming did not get that far.
  std::unique_ptr<TOutputFile> Take(std::span<const uint8_t> payload) {
    if (off_ || !out_ || base_ != payload.data() || flushed_ != payload.size()) return nullptr;
    return std::move(out_);
  }
  uint64_t PayloadOffset() const { return offset_; }

 private:
  void Open() {
    if (!TOutputFile::UsesPartFile(output_)) throw Exception("not a file of its own");
    std::optional<uint64_t> offset;
    try {
      pe::PeImage image{std::vector<uint8_t>(stub_)};
      image.SetRcData(kPayloadResource, {});
      // The checksum record goes in beside it; its size is known already.
      image.SetRcData(kChecksumResource, std::vector<uint8_t>(ChecksumRecordSize(files_)));
      offset = image.RcDataFileOffset(kPayloadResource);
    } catch (const pe::PeError&) {
    }
    if (!offset) throw Exception("no place for the payload");
    auto out = std::make_unique<TOutputFile>(output_);
    if (out->Stream().Seek(int64_t(*offset), SeekOrigin::Beginning) != int64_t(*offset))
      throw Exception("cannot seek");
    offset_ = *offset;
    out_ = std::move(out);
  }

  const std::string& output_;
  const std::vector<uint8_t>& stub_;
  size_t files_;
  std::atomic<const uint8_t*> base_{nullptr};
  std::atomic<size_t> published_{0};
  std::atomic<bool> off_{false}, busy_{false}, finished_{false};
  size_t flushed_ = 0;  // the streaming thread's, and read once it has ended
  uint64_t offset_ = 0;
  std::unique_ptr<TOutputFile> out_;
};

// What was written, on stdout unless that is where it went: a line per file
// when verbose, and one line in all.
void Summary(const PackOptions& options, const std::vector<PackFile>& list, uint64_t written) {
  if (options.output == "-") return;
  int64_t size = 0;
  for (const PackFile& file : list) {
    size += std::max<int64_t>(file.size, 0);
    // The carried name is in the names' code page; shown as this system shows names.
    const std::string name = ShownName(file.extractedName, options.codePage);
    char line[160];
    std::snprintf(line, sizeof line, "  %-24s %12s bytes  %-10s  ", name.c_str(),
                  Grouped(std::max<int64_t>(file.size, 0)).c_str(), file.compress ? "compressed" : "raw");
    Detail(line + file.path);
  }
  Say("sfxpack: wrote " + options.output + " (" + Grouped(int64_t(written)) + " bytes): " +
      std::to_string(list.size()) + (list.size() == 1 ? " file, " : " files, ") + Grouped(size) + " bytes");
}

// The code page of the names beside the payload, where it is not the one an
// installer without the record is read in; a record the stub brings along
// (an installer given as the stub) would otherwise lie about the new names.
void RecordCodePage(std::vector<uint8_t>& stub, const PackOptions& options) {
  if (!IsNameCodePage(options.codePage)) return;  // refused with the names
  const std::string what = options.stub.empty() ? std::string("the built-in stub") : options.stub;
  try {
    pe::PeImage image{std::vector<uint8_t>(stub)};
    if (options.codePage == kDefaultCodePage) {
      if (!image.RemoveRcData(kCodePageResource)) return;
    } else {
      image.SetRcData(kCodePageResource, EncodeCodePageRecord(options.codePage));
    }
    stub = image.Build();
  } catch (const pe::PeError& e) {
    throw Exception(what + ": " + e.Message());
  }
}

}  // namespace

int RunTexts(const TextsOptions& options) {
  std::string listing;
  if (options.input.empty()) {
    listing = TextsListing(nullptr);
  } else {
    const std::vector<uint8_t> installer = ReadWholeFile(options.input);
    try {
      listing = TextsListing(&installer);
    } catch (const pe::PeError& e) {
      throw Exception(options.input + ": " + e.Message());
    }
  }
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return 0;
}

int RunPayload(const PackOptions& options) {
  std::vector<PackFile> list;
  const std::vector<uint8_t> payload = BuildPayload(options, list);
  WriteWholeFile(options.output, payload);
  Summary(options, list, payload.size());
  // The stream itself has no room to say it; an installer's record does.
  if (options.codePage != kDefaultCodePage)
    Warn("the names are in " + CodePageName(options.codePage) + ", which this file does not record: give --codepage " +
         std::to_string(options.codePage) + " to resource set, list, verify, extract and dump of it");
  return 0;
}

int RunPack(const PackOptions& options) {
  // The texts, like the names, in the installer's code page.
  const TBrand brand(options.brand, options.codePage);
  std::vector<uint8_t> stub;
  if (!options.stub.empty()) {
    stub = ReadWholeFile(options.stub);
  } else {
    const auto builtIn = BuiltInStub();
    if (builtIn.empty()) throw Exception("this sfxpack was built without a stub: give one with --stub");
    stub.assign(builtIn.begin(), builtIn.end());
  }
  RecordCodePage(stub, options);
  try {
    stub = brand.Apply(std::move(stub));
  } catch (const pe::PeError& e) {
    throw Exception((options.stub.empty() ? std::string("the built-in stub") : options.stub) + ": " + e.Message());
  }
  std::vector<uint8_t> payload;
  std::vector<PackFile> list;
  TPayloadStreamer streamer(options.output, stub, options.files.size());
  RunInParallel(2, [&](int worker) {
    if (worker == 1) return streamer.Run();
    struct Finish {
      TPayloadStreamer& streamer;
      ~Finish() { streamer.Finish(); }
    } finish{streamer};
    payload = BuildPayload(options, list, &streamer);
  });
  // The installer is written piece by piece from where its parts lie: the
  // payload is not copied again.
  const uint8_t* const payloadData = payload.data();
  const size_t payloadSize = payload.size();
  std::unique_ptr<TOutputFile> streamed = streamer.Take(payload);
  uint64_t written = 0;
  std::optional<pe::PeImage> image;
  pe::ImagePieces installer;
  try {
    image.emplace(std::move(stub));
    const ChecksumRecord record =
        MakeChecksumRecord(image->FindRcData("TFORM1").value_or(std::vector<uint8_t>{}), payload, options.codePage);
    image->SetRcData(kPayloadResource, std::move(payload));
    image->SetRcData(kChecksumResource, record.Bytes());
    installer = image->BuildPieces();
    for (const auto& piece : installer.pieces) written += piece.size();
  } catch (const pe::PeError& e) {
    throw Exception((options.stub.empty() ? std::string("the built-in stub") : options.stub) + ": " + e.Message());
  }
  if (streamed) {
    // The payload is in place already: what comes before it, then what follows it.
    uint64_t at = 0;
    bool skipped = false;
    streamed->Stream().Seek(0, SeekOrigin::Beginning);
    for (const auto& piece : installer.pieces) {
      if (!skipped && piece.data() == payloadData && piece.size() == payloadSize && at == streamer.PayloadOffset()) {
        skipped = true;
        streamed->Stream().Seek(int64_t(at + piece.size()), SeekOrigin::Beginning);
      } else {
        WriteAll(*streamed, piece);
      }
      at += piece.size();
    }
    if (skipped) {
      streamed->Commit();
      Summary(options, list, written);
      return 0;
    }
    streamed.reset();
  }
  TOutputFile out(options.output);
  for (const auto& piece : installer.pieces) WriteAll(out, piece);
  out.Commit();
  Summary(options, list, written);
  return 0;
}

}  // namespace sfx
