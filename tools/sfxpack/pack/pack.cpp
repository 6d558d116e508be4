// sfxpack pack and payload: the payload form from the user's files, and the installer around it.
#include "tools/sfxpack/pack/pack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>

#include "compression/lzrw1kh_levels.h"
#include "compression/zstd_stream.h"
#include "payload/codepage_record.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/pack/launch_options.h"
#include "tools/sfxpack/pack/pack_checks.h"
#include "tools/sfxpack/pack/payload_build.h"
#include "tools/sfxpack/read/checksum_record.h"
#include "tools/sfxpack/read/inspect.h"
#include "tools/sfxpack/read/installer.h"
#include "tools/sfxpack/std_streams.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

void CheckPayloadSize(uint64_t size) {
  if (size > uint64_t(kMaxPayload))
    throw Exception("the payload would be " + Grouped(int64_t(size)) +
                    " bytes: an installer can carry at most 1 GiB in all");
}

// A payload made in memory, as it is.
class TByteVectorSink : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* data, int32_t count) override {
    if (count <= 0) return 0;
    const auto* in = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), in, in + count);
    return count;
  }
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(bytes.size()); }
  std::vector<uint8_t> bytes;
};

// The payload on its way into the installer file, at the place the stub's
// resource section will give it: it goes out as it is written, while its
// size, CRC-32 and PE checksum sum are taken, so that the rest of the
// installer can be made without it. Write copies into a ring of buffers;
// two threads take each buffer in turn until Finish, one writing it out,
// the other summing it (either alone takes about as long as the coding of
// the blocks on all cores). A buffer goes from the writer to them, and back,
// through semaphores, so that no side sleeps longer than the other needs.
class TPayloadSink : public TStream {
 public:
  explicit TPayloadSink(TOutputFile& out) : out_(out), buffers_(new uint8_t[kBuffers * kBuffer]) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* data, int32_t count) override {
    const auto* in = static_cast<const uint8_t*>(data);
    for (int32_t left = count; left > 0;) {
      if (failed_) throw Exception(error_);
      const size_t n = std::min(size_t(left), kBuffer - used_);
      std::copy_n(in, n, Buffer(filled_) + used_);
      used_ += n;
      in += n;
      left -= int32_t(n);
      if (used_ == kBuffer) Pass();
    }
    return std::max(count, 0);
  }
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(filled_ * kBuffer + used_); }

  // No more comes: what is buffered goes out, and Run ends.
  void Finish() {
    if (used_ != 0) Pass();
    Abandon();
  }
  // Run ends once it has taken the buffers handed on so far.
  void Abandon() {
    for (Semaphore& ready : ready_) ready.Release();
  }
  // The threads that take the buffers: kWriting and kSumming.
  static constexpr int kWriting = 0, kSumming = 1;
  void Run(int role) {
    // Each buffer handed on is one release of ready_, and so is the end.
    for (size_t done = 0;; ++done) {
      ready_[role].Acquire();
      if (done == published_.load()) break;
      const std::span<const uint8_t> piece(Buffer(done), sizes_[done % kBuffers]);
      if (role == kSumming) {
        crc_ = Crc32(piece.data(), piece.size(), crc_);
        sum_.Add(piece);
      } else if (!failed_) {
        try {
          WriteAll(out_, piece);
        } catch (const std::exception& e) {
          error_ = e.what();
          failed_ = true;
        }
      }
      free_[role].Release();
    }
  }
  // Once Run has ended: all of the payload, or the error of its writing.
  void ThrowFailure() const {
    if (failed_) throw Exception(error_);
  }
  uint64_t Written() const { return sum_.Length(); }
  uint32_t Crc() const { return crc_; }
  uint16_t Sum() const { return sum_.Sum(); }

 private:
  static constexpr size_t kBuffer = size_t(512) << 10;
  static constexpr size_t kBuffers = 8;
  uint8_t* Buffer(size_t n) { return buffers_.get() + n % kBuffers * kBuffer; }
  // Hands the buffer being filled on and waits for the next to be free.
  void Pass() {
    sizes_[filled_ % kBuffers] = used_;
    published_ = ++filled_;
    used_ = 0;
    for (Semaphore& ready : ready_) ready.Release();
    for (Semaphore& free : free_) free.Acquire();
  }

  TOutputFile& out_;
  std::unique_ptr<uint8_t[]> buffers_;
  size_t sizes_[kBuffers] = {};
  size_t filled_ = 0, used_ = 0;  // the writer's
  std::atomic<size_t> published_{0};
  // For each thread that takes the buffers: those it may take, and those it
  // has given back (at first all but the one being filled).
  Semaphore ready_[2] = {Semaphore(0), Semaphore(0)};
  Semaphore free_[2] = {Semaphore(int(kBuffers) - 1), Semaphore(int(kBuffers) - 1)};
  std::atomic<bool> failed_{false};
  std::string error_;  // set before failed_
  uint32_t crc_ = 0;   // the summing thread's, read once it has ended
  pe::PeChecksum sum_;
};

// How the payload is made: the level resolved for its method; `compressed`
// is left with how each file is stored.
PackSettings Settings(const PackOptions& options, std::vector<bool>* compressed) {
  PackSettings settings{options.jobs, CurrentVerbosity() != Verbosity::kQuiet, options.level, compressed, options.zstd};
  if (options.level == 0) settings.level = options.zstd ? kZstdDefaultLevel : MinCompressionLevel;
  if (options.level == kBestLevel) settings.level = options.zstd ? kZstdMaxLevel : MaxCompressionLevel;
  return settings;
}

// `list` is left with the files as carried, `compressed` with how each is stored.
std::vector<uint8_t> BuildPayload(const PackOptions& options, std::vector<PackFile>& list,
                                  std::vector<bool>& compressed) {
  list = CheckedPackList(options);
  std::vector<uint8_t> payload = WritePayload(list, Settings(options, &compressed));
  CheckPayloadSize(payload.size());
  return payload;
}

// What was written, on stdout unless that is where it went: a line per file
// when verbose, and one line in all.
// A file to compress that went raw is told so.
void Summary(const PackOptions& options, const std::vector<PackFile>& list, const std::vector<bool>& compressed,
             uint64_t written) {
  if (options.output == "-") return;
  int64_t size = 0;
  const bool lines = CurrentVerbosity() == Verbosity::kVerbose;
  for (size_t i = 0; i < list.size(); ++i) {
    const PackFile& file = list[i];
    size += std::max<int64_t>(file.size, 0);
    if (!lines) continue;
    const bool packed = i < compressed.size() ? bool(compressed[i]) : file.compress;
    // The carried name is in the names' code page; shown in UTF-8.
    const std::string name = Utf8Name(file.extractedName, options.codePage);
    char line[160];
    std::snprintf(line, sizeof line, "  %-24s %12s bytes  %-10s  ", name.c_str(),
                  Grouped(std::max<int64_t>(file.size, 0)).c_str(), packed ? "compressed" : "raw");
    Detail(line + file.path + (file.compress && !packed ? "  (compressed, it would not be smaller)" : ""));
  }
  Say("sfxpack: wrote " + options.output + " (" + Grouped(int64_t(written)) +
      " bytes): " + Counted(int64_t(list.size()), "file") + ", " + Grouped(size) + " bytes");
}

// What the manifest says of the process code page: UTF-8 for an installer
// of UTF-8 names (Windows 10 version 1903 and later then run it in code page
// 65001, and its ANSI calls take UTF-8), nothing otherwise. True when the
// manifest was changed.
bool DeclareActiveCodePage(pe::PeImage& image, bool utf8) {
  static const std::regex declared(
      " *<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings><activeCodePage[^<]*</activeCodePage>"
      "</windowsSettings></application>\n?");
  constexpr char kDeclaration[] =
      "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings><activeCodePage "
      "xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage></windowsSettings>"
      "</application>\n";
  bool changed = false;
  for (const pe::Resource& r : image.Resources()) {
    if (!(r.type == pe::ResourceId::FromId(pe::kRtManifest))) continue;
    const std::string xml(r.data.begin(), r.data.end());
    std::string made = std::regex_replace(xml, declared, "");
    const size_t end = made.rfind("</assembly>");
    if (utf8 && end != std::string::npos) made.insert(end, kDeclaration);
    if (made == xml) continue;
    image.SetResource(r.type, r.name, r.language, std::vector<uint8_t>(made.begin(), made.end()));
    changed = true;
  }
  return changed;
}

// The code page of the names beside the payload, where it is not the one an
// installer without the record is read in; a record the stub brings along
// (an installer given as the stub) would otherwise lie about the new names.
void RecordCodePage(pe::PeImage& stub, uint32_t codePage) {
  if (!IsNameCodePage(codePage)) return;  // refused with the names
  DeclareActiveCodePage(stub, codePage == kUtf8CodePage);
  if (codePage == kDefaultCodePage)
    stub.RemoveRcData(kCodePageResource);
  else
    stub.SetRcData(kCodePageResource, EncodeCodePageRecord(codePage));
}

// The stub as the installer's image: parsed once, the names' code page and
// the branding written into it. `what` names the stub in failures.
pe::PeImage StubImage(const PackOptions& options, const TBrand& brand, const std::string& what) {
  std::vector<uint8_t> stub;
  if (!options.stub.empty()) {
    stub = ReadWholeFile(options.stub);
  } else {
    // A zstd payload needs the stub that reads it; any other, the default one.
    const auto builtIn = options.zstd ? BuiltInZstdStub() : BuiltInStub();
    if (builtIn.empty())
      throw Exception(std::string("this sfxpack was built without ") + (options.zstd ? "a zstd stub" : "a stub") +
                      ": give one with --stub");
    stub.assign(builtIn.begin(), builtIn.end());
  }
  try {
    pe::PeImage image(std::move(stub));
    if (image.HasCertificate())
      Warn(what +
           " is signed; the installer built on it is not (its signature would not match the new program): "
           "sign " +
           options.output + " once it is packed");
    RecordCodePage(image, options.codePage);
    brand.Apply(image);
    return image;
  } catch (const pe::PeError& e) {
    throw Exception(what + ": " + e.Message());
  }
}

// Where the payload's data goes in the installer file, and the status
// window's checksum for the record.
struct PayloadPlace {
  uint64_t at = 0;
  FileChecksum form;
};

// The records of the files carried, and the resources as the installer holds
// them, the payload's bytes aside (the checksum record's size is known
// already): where the payload's data starts does not depend on its size.
PayloadPlace PlacePayload(pe::PeImage& image, const PackOptions& options, const std::vector<PackFile>& list,
                          const std::string& what) {
  try {
    PayloadPlace place;
    const std::span<const uint8_t> form = image.FindRcDataBytes(kFormResource).value_or(std::span<const uint8_t>{});
    place.form = {uint32_t(form.size()), Crc32(form.data(), form.size())};
    // How the installer hands over: recorded only where an option asks for
    // more than the default; a record the stub brings along goes.
    if (const std::optional<LaunchRecord> launch = MakeLaunchRecord(options.launch, list, options.codePage))
      image.SetRcData(kLaunchResource, launch->Bytes());
    else
      image.RemoveRcData(kLaunchResource);
    image.SetRcData(kPayloadResource, {});
    image.SetRcData(kChecksumResource, std::vector<uint8_t>(ChecksumRecordSize(list.size())));
    // The zstd record says how the compressed files are read; a stub that
    // brings one along (an installer given as the stub) loses it otherwise.
    if (options.zstd)
      image.SetRcData(kZstdResource, ZstdRecord{kZstdWindowLog}.Bytes());
    else
      image.RemoveRcData(kZstdResource);
    place.at = image.RcDataFileOffset(kPayloadResource).value();
    return place;
  } catch (const pe::PeError& e) {
    throw Exception(what + ": " + e.Message());
  }
}

std::vector<uint8_t> RecordOf(const PayloadPlace& place, std::vector<CarriedChecksum> files, uint64_t size,
                              uint32_t crc) {
  ChecksumRecord made;
  made.form = place.form;
  made.payload = {uint32_t(size), crc};
  made.files = std::move(files);
  return made.Bytes();
}

// The payload written into `out` at its place as it is made, on a thread
// that writes and one that sums beside the coding; the image is left with
// its size, sum and record. Returns its size.
uint64_t PackInPlace(pe::PeImage& image, TOutputFile& out, const std::vector<PackFile>& list,
                     const PackSettings& settings, const PayloadPlace& place, const std::string& what) {
  TPayloadSink sink(out);
  std::vector<CarriedChecksum> files;
  RunInParallel(3, [&](int worker) {
    if (worker > 0) return sink.Run(worker == 1 ? TPayloadSink::kWriting : TPayloadSink::kSumming);
    struct Stop {
      TPayloadSink& sink;
      ~Stop() { sink.Abandon(); }
    } stop{sink};
    files = WritePayload(list, settings, sink, [&sink] { sink.Finish(); });
  });
  sink.ThrowFailure();
  const uint64_t size = sink.Written();
  CheckPayloadSize(size);
  image.SetRcDataApart(kPayloadResource, uint32_t(size), sink.Sum());
  image.SetRcData(kChecksumResource, RecordOf(place, std::move(files), size, sink.Crc()));
  if (image.RcDataFileOffset(kPayloadResource) != place.at)
    throw Exception("the payload's place in " + what + " moved while it was written");
  return size;
}

// The payload made in memory, into the image with its record.
void PackInMemory(pe::PeImage& image, const std::vector<PackFile>& list, const PackSettings& settings,
                  const PayloadPlace& place) {
  TByteVectorSink memory;
  std::vector<CarriedChecksum> files = WritePayload(list, settings, memory);
  std::vector<uint8_t> payload = std::move(memory.bytes);
  CheckPayloadSize(payload.size());
  const uint32_t crc = Crc32(payload.data(), payload.size());
  const uint64_t size = payload.size();
  image.SetRcData(kPayloadResource, std::move(payload));
  image.SetRcData(kChecksumResource, RecordOf(place, std::move(files), size, crc));
}

// The installer written piece by piece from where its parts lie, all but
// the bytes in [holeBegin, holeEnd), which are in the file already.
void WriteAround(TOutputFile& out, const pe::ImagePieces& installer, uint64_t holeBegin, uint64_t holeEnd) {
  uint64_t at = 0;
  uint64_t position = holeEnd;
  const auto put = [&](uint64_t from, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    if (position != from && out.Stream().Seek(int64_t(from), SeekOrigin::Beginning) != int64_t(from))
      throw Exception("cannot write " + out.Name());
    WriteAll(out, bytes);
    position = from + bytes.size();
  };
  for (const auto& piece : installer.pieces) {
    const uint64_t end = at + piece.size();
    put(at, piece.first(size_t(std::clamp(holeBegin, at, end) - at)));
    const uint64_t after = std::clamp(holeEnd, at, end);
    put(after, piece.subspan(size_t(after - at)));
    at = end;
  }
}

}  // namespace

int RunPayload(const PackOptions& options) {
  std::vector<PackFile> list;
  std::vector<bool> compressed;
  const std::vector<uint8_t> payload = BuildPayload(options, list, compressed);
  WriteWholeFile(options.output, payload);
  Summary(options, list, compressed, payload.size());
  // The stream itself has no room to say it; an installer's record does.
  if (options.codePage != kDefaultCodePage)
    Warn("the names are in " + CodePageName(options.codePage) + ", which this file does not record: give --codepage " +
         std::to_string(options.codePage) + " to resource set, list, verify, extract and dump of it");
  return 0;
}

int RunPack(const PackOptions& options) {
  CheckNameCodePage(options.codePage);
  // The texts, like the names, in the installer's code page.
  CheckLaunchOptions(options.launch, options.codePage);
  BrandOptions branding = options.brand;
  branding.admin = options.launch.admin;
  const TBrand brand(branding, options.codePage);
  const std::string what = options.stub.empty() ? std::string("the built-in stub") : options.stub;
  pe::PeImage image = StubImage(options, brand, what);
  const std::vector<PackFile> list = CheckedPackList(options);
  std::vector<bool> compressed;
  const PackSettings settings = Settings(options, &compressed);
  const PayloadPlace place = PlacePayload(image, options, list, what);
  TOutputFile out(options.output);
  // A file of its own takes the payload first, at its place, and the rest of
  // the installer around it; a pipe or a device takes the installer in
  // order, so the payload is made in memory first.
  const bool inPlace = TOutputFile::UsesPartFile(options.output) &&
                       out.Stream().Seek(int64_t(place.at), SeekOrigin::Beginning) == int64_t(place.at);
  uint64_t payloadSize = 0;
  pe::ImagePieces installer;
  try {
    if (inPlace)
      payloadSize = PackInPlace(image, out, list, settings, place, what);
    else
      PackInMemory(image, list, settings, place);
    MarkCarriedResources(image);
    installer = image.BuildPieces();
  } catch (const pe::PeError& e) {
    throw Exception(what + ": " + e.Message());
  }
  // What lies where the payload went is not written again.
  WriteAround(out, installer, inPlace ? place.at : 0, inPlace ? place.at + payloadSize : 0);
  out.Commit();
  Summary(options, list, compressed, installer.Size());
  return 0;
}

}  // namespace sfx
