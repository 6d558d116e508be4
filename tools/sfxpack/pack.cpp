// sfxpack pack and payload: the payload form from the user's files, and the installer around it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "payload/filesrc.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/checksum_record.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/payload_build.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

constexpr char kPayloadResource[] = "TFRMFILES";

// What a 32-bit installer can carry: its payload is mapped with the program,
// and while a file is extracted its whole stored value is held in memory too.
constexpr int64_t kMaxCarriedFile = int64_t(512) << 20;
constexpr int64_t kMaxPayload = int64_t(1) << 30;

std::vector<PackFile> PackList(const PackOptions& options) {
  std::vector<PackFile> list;
  for (const std::string& file : options.files) {
    PackFile entry;
    entry.path = file;
    entry.compress = !options.store && std::find(options.raw.begin(), options.raw.end(), file) == options.raw.end();
    for (const std::string& rename : options.renames) {
      const size_t eq = rename.find('=');
      if (eq == std::string::npos) throw Exception("--as " + rename + ": expected FILE=NAME");
      if (rename.substr(0, eq) == file) entry.extractedName = rename.substr(eq + 1);
    }
    list.push_back(entry);
  }
  for (const std::string& raw : options.raw)
    if (std::find(options.files.begin(), options.files.end(), raw) == options.files.end())
      throw Exception("--raw " + raw + ": not among the files to carry");
  return list;
}

std::vector<uint8_t> BuildPayload(const PackOptions& options, PayloadObserver* observer = nullptr) {
  std::vector<PackFile> list = PackList(options);
  bool hasSetup = false;
  for (PackFile& file : list) {
    // The file system tells a regular file's size without opening it; what
    // else a path names is asked of the file itself, as it is read later.
    // (file_size is an error for anything but a regular file.)
    std::error_code error;
    const auto size = std::filesystem::file_size(file.path, error);
    const bool small = !error && int64_t(size) <= kMaxCarriedFile;
    if (small) file.size = int64_t(size);
    std::ifstream probe;
    if (!small) probe.open(file.path, std::ios::binary | std::ios::ate);
    if (!small && probe && int64_t(probe.tellg()) > kMaxCarriedFile)
      throw Exception(file.path + " is " + Grouped(int64_t(probe.tellg())) +
                      " bytes: an installer can carry files of at most 512 MiB each");
    std::string name = file.extractedName.empty() ? file.path.substr(file.path.find_last_of("/\\") + 1)
                                                  : file.extractedName;
    if (!TFileSource::IsPlainFileName(name))
      throw Exception("the name \"" + name + "\" would leave the temporary folder; give a plain file name with --as");
    hasSetup = hasSetup || SameText(name, "Setup.exe");
  }
  if (!hasSetup)
    std::fprintf(stderr, "sfxpack: warning: no file is extracted as Setup.exe; the installer will report it missing\n");
  std::vector<uint8_t> payload = WritePayload(list, {options.jobs, true}, observer);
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

}  // namespace

int RunPayload(const PackOptions& options) {
  WriteWholeFile(options.output, BuildPayload(options));
  return 0;
}

int RunPack(const PackOptions& options) {
  std::vector<uint8_t> stub;
  if (!options.stub.empty()) {
    stub = ReadWholeFile(options.stub);
  } else {
    const auto builtIn = BuiltInStub();
    if (builtIn.empty()) throw Exception("this sfxpack was built without a stub: give one with --stub");
    stub.assign(builtIn.begin(), builtIn.end());
  }
  std::vector<uint8_t> payload;
  TPayloadStreamer streamer(options.output, stub, options.files.size());
  RunInParallel(2, [&](int worker) {
    if (worker == 1) return streamer.Run();
    struct Finish {
      TPayloadStreamer& streamer;
      ~Finish() { streamer.Finish(); }
    } finish{streamer};
    payload = BuildPayload(options, &streamer);
  });
  // The installer is written piece by piece from where its parts lie: the
  // payload is not copied again.
  const uint8_t* const payloadData = payload.data();
  const size_t payloadSize = payload.size();
  std::unique_ptr<TOutputFile> streamed = streamer.Take(payload);
  std::optional<pe::PeImage> image;
  pe::ImagePieces installer;
  try {
    image.emplace(std::move(stub));
    const ChecksumRecord record =
        MakeChecksumRecord(image->FindRcData("TFORM1").value_or(std::vector<uint8_t>{}), payload);
    image->SetRcData(kPayloadResource, std::move(payload));
    image->SetRcData(kChecksumResource, record.Bytes());
    installer = image->BuildPieces();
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
      return 0;
    }
    streamed.reset();
  }
  TOutputFile out(options.output);
  for (const auto& piece : installer.pieces) WriteAll(out, piece);
  out.Commit();
  return 0;
}

}  // namespace sfx
