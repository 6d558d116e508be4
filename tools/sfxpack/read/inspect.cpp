// A payload form whose file sources measure their files instead of writing them.
#include "tools/sfxpack/read/inspect.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "compression/compress_stream.h"
#include "payload/checksums.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "payload/messages.h"
#include "payload/names.h"
#include "payload/texts.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"
#include "platform/forms.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/reader.h"
#include "platform/streams.h"
#include "tools/pe/program_kind.h"
#include "tools/sfxpack/stand_in.h"

namespace sfx {
namespace {

// Takes what is written and keeps only the count and the CRC-32, and the
// first headSize bytes.
class TCountingStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    // The head fills across writes and stops at headSize, so how the data is cut into writes does
    // not matter: with headSize 100 and two writes of 64 bytes, the second adds 36. With headSize
    // 0 nothing is kept.
    if (count > 0 && head_.size() < headSize) {
      const auto* in = static_cast<const uint8_t*>(buffer);
      head_.insert(head_.end(), in, in + std::min(size_t(count), headSize - head_.size()));
    }
    size_ += count;
    // The sum so far goes back in, so many writes give the CRC-32 of one write of all the bytes.
    crc_ = Crc32(buffer, size_t(count), crc_);
    return count;
  }
  // The bytes are not kept, so there is nowhere to move to: the arguments are ignored and the
  // answer is the count so far.
  int64_t Seek(int64_t, SeekOrigin) override { return size_; }
  int64_t size_ = 0;
  uint32_t crc_ = 0;
  size_t headSize = 0;
  std::vector<uint8_t> head_;
};

// What the form hands each of its file sources.
struct InspectContext {
  std::vector<CarriedFile>* files;
  uint32_t codePage;
  // Null makes a refused name an error that ends the reading.
  std::vector<std::string>* refusals;
  const std::string* programName;  // whose head is kept
};

bool SameAsciiName(const std::string& a, const std::string& b) {
  // The sizes are compared first because this form of std::equal reads b as far as a reaches. The
  // casts are needed because toupper is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

class TInspectSource : public TFileSource {
 public:
  TInspectSource(TComponent* owner, const InspectContext& context)
      : TFileSource(owner),
        files(context.files),
        refusals(context.refusals),
        codePage(context.codePage),
        programName(context.programName) {}
  const ClassInfo& Class() const override;

  // The name is judged before the data is touched, but a refused file is still expanded, so damage
  // in its data is found and its size and CRC are known. An empty name throws even when refusals
  // are collected.
  void ExtractFileData(TStream& stream) override {
    bool refused = false;
    try {
      CheckExtractedName(ExtractedFileName(), codePage);
    } catch (const Exception& e) {
      if (!refusals) throw;
      // The exception ends here, so the source's name and the property are put before its message
      // by hand.
      refusals->push_back(Format(msg::kErrorReading, Name(), std::string("FileData"), e.Message()));
      refused = true;
    }
    // An empty name names the folder itself, which the installer cannot open.
    if (ExtractedFileName().empty()) throw EFOpenError(Format(msg::kFOpen, std::string("<temporary folder>\\")));
    CarriedFile file;
    file.name = Name();
    file.fileName = StoredFileName();
    file.extractedName = ExtractedFileName();
    file.compressed = Compress();
    file.storedSize = stream.Size();
    TCountingStream expanded;
    if (SameAsciiName(file.extractedName, *programName)) expanded.headSize = pe::kProgramHeadSize;
    TZstdPayload* zstd = TZstdPayload::Active();
    // Compress() decides first: a file stored without compression is raw even while a zstd payload
    // is active.
    file.method = !Compress() ? "raw" : zstd ? "zstd" : "lzrw1kh";
    if (Compress() && zstd) {
      zstd->Expand(stream, expanded);
    } else if (Compress()) {
      TCompressStream().DecompressData(stream, expanded);
    } else {
      // The size stored in front must fit in what follows it in FileData, else the read fails
      // before any byte is copied. A size of zero skips CopyFrom, which in the VCL's convention
      // takes a count of 0 as the entire source.
      const int32_t size = ReadStoredSize(stream);
      if (size > stream.Size() - kStoredHeadSize) throw EReadError(msg::kStreamRead);
      // Through the stream that counts and sums what it is given.
      if (size > 0) expanded.CopyFrom(stream, size);
    }
    file.size = expanded.size_;
    file.crc = expanded.crc_;
    // A refused file is not written: no path of it to compare.
    if (refused) file.extractedName.clear();
    file.head = std::move(expanded.head_);
    // Files are added in payload order, which InstallProblems relies on to tell the earlier from
    // the later.
    files->push_back(std::move(file));
  }

  std::vector<CarriedFile>* files = nullptr;
  std::vector<std::string>* refusals = nullptr;
  uint32_t codePage = 1252;
  const std::string* programName = nullptr;
};

using TInspectFrmFiles = TStandInFrmFiles<TInspectSource, InspectContext>;

const ClassInfo& TInspectSource::Class() const { return TInspectFrmFiles::kSourceClass; }

}  // namespace

std::vector<CarriedFile> InspectPayload(TStream& payload, uint32_t codePage, std::vector<std::string>* refusals,
                                        const std::string& programName) {
  // The form's sources hold pointers to files and programName, so both must outlive the reading.
  // form1 is declared before form, so it exists when the root is read and is destroyed after it.
  std::vector<CarriedFile> files;
  StatusFormStandIn form1;
  TInspectFrmFiles form({&files, codePage, refusals, &programName});
  ReadComponent(payload, &form);
  return files;
}

std::string Utf8Name(const std::string& bytes, uint32_t codePage) {
  std::string utf8;
  // The name is converted whole first, since in a code page such as 932 a character can take two
  // bytes. One failure sends the entire name through the loop below, byte by byte.
  if (os::CodePageToUtf8(codePage, bytes, &utf8)) return utf8;
  utf8.clear();
  for (char c : bytes) {
    std::string one;
    if (!os::CodePageToUtf8(codePage, std::string(1, c), &one)) {
      const auto b = uint8_t(c);
      // A byte that does not convert becomes the two-byte UTF-8 form of its own number: 0x81 gives
      // 0xC2 0x81.
      one = b < 0x80 ? std::string(1, c) : std::string{char(0xC0 | (b >> 6)), char(0x80 | (b & 0x3F))};
    }
    utf8 += one;
  }
  return utf8;
}

std::vector<std::string> InstallProblems(const std::vector<CarriedFile>& files, uint32_t codePage,
                                         const std::string& program) {
  std::vector<std::string> problems;
  // Both maps point into files, which must stay unchanged while they are in use.
  std::map<std::string, const CarriedFile*> seen;     // the files, by key
  std::map<std::string, const CarriedFile*> folders;  // the folders the files make, by key: the first file in each
  // file is the one whose own path is the folder, other the one that lies inside it, whichever
  // came first in the payload.
  const auto blocked = [&](const CarriedFile& file, const CarriedFile& other, const std::string& folder) {
    problems.push_back(file.name + " is extracted as \"" + Utf8Name(file.extractedName, codePage) + "\", the folder " +
                       other.name + " is extracted into (\"" + folder +
                       "\") where case does not count: the installer cannot write the later");
  };
  // A refused file has an empty extractedName and is passed over, so it cannot count as the
  // program to run either.
  for (const CarriedFile& f : files) {
    if (f.extractedName.empty()) continue;
    const std::string utf8 = Utf8Name(f.extractedName, codePage);
    const std::string key = os::UpperCaseUtf8(utf8);
    // emplace keeps the first file of a key, so a third file of the same path is reported against
    // the first. A repeated path has the same folders, so the checks below would add nothing.
    const auto [at, fresh] = seen.emplace(key, &f);
    if (!fresh) {
      problems.push_back(at->second->name + " and " + f.name + " are both extracted as \"" + utf8 +
                         "\" where case does not count: the installer keeps only the later");
      continue;
    }
    if (const auto folder = folders.find(key); folder != folders.end()) blocked(f, *folder->second, utf8);
    // Tries each folder of the path: A\B\C.TXT gives A, then A\B. A folder already noted is
    // skipped, so an earlier file in its place is reported once. After a file "data", "data\x.txt"
    // finds DATA in seen.
    for (size_t cut = key.find(kPathSeparator); cut != std::string::npos; cut = key.find(kPathSeparator, cut + 1)) {
      if (!folders.emplace(key.substr(0, cut), &f).second) continue;
      if (const auto same = seen.find(key.substr(0, cut)); same != seen.end())
        blocked(*same->second, f, utf8.substr(0, cut));
    }
  }
  // The installer's box, its lines joined.
  if (!seen.count(os::UpperCaseUtf8(Utf8Name(program, codePage))))
    problems.push_back(Text(TextId::kSetupMissingLine1) + " " +
                       Format(Text(TextId::kSetupMissingLine2).c_str(),
                              ("<temporary folder>\\" + Utf8Name(program, codePage)).c_str()) +
                       " " + Text(TextId::kRemoveTempFiles));
  return problems;
}

// The form has no owner, so the destructor must delete it.
StatusFormStandIn::StatusFormStandIn() : form_(new TForm(nullptr)) { form_->SetName("Form1"); }
StatusFormStandIn::~StatusFormStandIn() { delete form_; }

}  // namespace sfx
