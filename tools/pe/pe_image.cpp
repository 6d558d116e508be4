// Validating a PE32 image's headers and laying out the image again around a rebuilt resource section.
#include "tools/pe/pe_image.h"

#include <algorithm>
#include <limits>

#include "platform/little_endian.h"
#include "tools/pe/byte_io.h"

namespace sfx::pe {

using detail::AlignUp;
using detail::Hex;
using detail::Reader;

namespace {

// Reads a PE32 file into headers, sections, symbol table and resource tree, and writes it out
// again with the tree as it then stands. The constructor runs the four Parse steps in order, each
// relying on fields that the earlier ones checked. Resource edits change the tree alone, while
// file_ keeps the old bytes that a build takes its parts from. BuildPieces first checks that
// nothing points into what will move, then strings together the fixed part, the resource section,
// the sections after it and the symbol table, patching the copied headers on the way and the
// checksum last.
constexpr uint16_t kMzSignature = 0x5a4d;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;

constexpr size_t kDosLfanewOffset = 0x3c;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kCoffNumberOfSections = 2;
constexpr size_t kCoffPointerToSymbolTable = 8;
constexpr size_t kCoffNumberOfSymbols = 12;
constexpr size_t kCoffSizeOfOptionalHeader = 16;

// Counted from the start of the optional header as PE32 lays it out. A PE32+ header has its
// directory table elsewhere, so ParseHeaders must refuse one before these offsets are used.
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
constexpr size_t kOptNumberOfRvaAndSizes = 92;
constexpr size_t kOptDataDirectories = 96;
constexpr size_t kDataDirectorySlots = 16;  // the ones Windows defines; further slots mean nothing

constexpr size_t kDirResource = 2;
constexpr size_t kDirCertificate = 4;  // holds a file offset, not an RVA
constexpr size_t kDirBaseRelocation = 5;
constexpr size_t kDirDebug = 6;

constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSecVirtualSize = 8;
constexpr size_t kSecVirtualAddress = 12;
constexpr size_t kSecSizeOfRawData = 16;
constexpr size_t kSecPointerToRawData = 20;
constexpr size_t kSecCharacteristics = 36;
// Windows XP's loader refuses more; later ones allow more, but no linker output has them.
constexpr size_t kMaxSections = 96;

constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnDiscardable = 0x02000000;
constexpr uint32_t kScnMemRead = 0x40000000;

constexpr uint64_t kSymbolRecordSize = 18;
constexpr uint64_t kDebugDirectorySize = 28;
// File offsets and RVAs are 32-bit fields, so this is the largest value either can hold. Sums are
// made in 64 bits and compared with it before they are narrowed to uint32_t.
constexpr uint64_t kMaxImageSize = 0xffffffffu;

// Padding, handed on by reference: no alignment a PE file can have is larger.
constexpr uint8_t kZeros[0x10000] = {};

// The resource section's data starts on a boundary of this in the file, a
// multiple of any FileAlignment up to it. Wine maps a section's data from
// the file only where its file offset is a multiple of the host's page size
// (mmap takes nothing else) and otherwise reads it into private memory at
// load: the whole payload, before the program runs. On this boundary the
// payload is mapped, read from the file as it is touched, in pages the
// system can drop again. It costs at most 4095 bytes of zeros in the file.
constexpr uint64_t kMappedAlignment = 0x1000;

// The three reporters sort the failures: NotPe32 for another kind of file, Damaged for fields that
// contradict each other or the file, CannotRewrite for a layout that a rebuild could not keep
// working.
[[noreturn]] void NotPe32(const std::string& what) { throw PeError("not a PE32 image: " + what); }
[[noreturn]] void Damaged(const std::string& what) { throw PeError("PE image damaged: " + what); }
[[noreturn]] void CannotRewrite(const std::string& what) { throw PeError("cannot rewrite the PE image: " + what); }

// A power of two has one bit set, which value - 1 clears: 0x200 & 0x1ff is 0, while 0x300 & 0x2ff
// is 0x200. Zero would pass that test as well and is excluded first, because the alignments are
// used as divisors.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The ranges are half-open, so neighbours that touch do not overlap: [0, 4) and [4, 8) give false.
// An empty range counts when it lies strictly inside the other.
bool Overlaps(uint64_t aBegin, uint64_t aEnd, uint64_t bBegin, uint64_t bEnd) { return aBegin < bEnd && bBegin < aEnd; }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

namespace {

// The 16-bit one's-complement-style sum of bytes that start at an even
// offset of the file, as little-endian words, an odd last byte padded with
// zero. Since 2^16 leaves 1 modulo 0xffff, 32-bit words can be summed as
// they are and folded at the end.
uint16_t FoldedSum(std::span<const uint8_t> bytes) {
  // 64 bits cannot overflow here: a file of up to 4 GiB has at most 2^30 words of 32 bits, whose
  // sum stays below 2^62.
  uint64_t sum = 0;
  const uint8_t* p = bytes.data();
  size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    // The bytes 01 00 02 00 make 0x00020001 here, which folds to 1 + 2 = 3, the same as the two
    // 16-bit words added one by one.
    sum += ReadLE32(p + i);
  }
  // Up to three bytes are left: a whole word, a single byte taken as the low half of a word, or
  // one of each.
  for (; i < bytes.size(); i += 2) sum += uint32_t{p[i]} | (i + 1 < bytes.size() ? uint32_t{p[i + 1]} << 8 : 0);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  // One fold may carry again, hence the loop above: 0x1ffff gives 0xffff + 1 = 0x10000, and that
  // gives 1.
  return static_cast<uint16_t>(sum);
}

}  // namespace

void PeChecksum::Add(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) AddSum(FoldedSum(bytes), bytes.size());
}

// Takes a sum made elsewhere, so that pieces can be summed apart and joined in file order. With
// the bytes 12 and 34 as two pieces, the second starts at offset 1, its sum 0x0034 is swapped to
// 0x3400, and the total is 0x3412, as for both bytes together. A length of 0 adds a sum without
// moving the position.
void PeChecksum::AddSum(uint16_t sum, uint64_t length) {
  // At an odd offset every byte weighs 256 times more, which for a folded
  // sum is swapping its two bytes.
  sum_ += length_ % 2 != 0 ? uint32_t((sum & 0xff) << 8 | sum >> 8) : sum;
  // Advanced after the sum is added, because the swap depends on where the piece starts and not on
  // where it ends.
  length_ += length;
}

// Folds a copy and leaves sum_ as it is, so more pieces may be added afterwards.
uint16_t PeChecksum::Sum() const {
  uint64_t sum = sum_;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// Sums the file around its own checksum field, whose bytes count as zeros whatever they hold. Both
// limits are clamped to the file: for 100 bytes and offset 98, 98 bytes are added, 2 skipped and
// an empty rest added; for offset 120 the whole file is added and nothing skipped.
uint32_t ComputeChecksum(std::span<const uint8_t> file, size_t checksumOffset) {
  const size_t field = std::min(checksumOffset, file.size());
  const size_t after = checksumOffset < file.size() ? std::min<size_t>(file.size() - checksumOffset, 4) : 0;
  PeChecksum checksum;
  checksum.Add(file.first(field));
  checksum.Skip(after);
  checksum.Add(file.subspan(field + after));
  return checksum.Value();
}

// The order of the steps is fixed: ParseSections needs the alignments and the section count from
// the headers, ParseSymbolTable needs rawEnd_ from the sections, and ParseResources needs both
// directories_ and sections_. Any of them may throw, and then no PeImage comes into being.
PeImage::PeImage(std::vector<uint8_t> file) : file_(std::move(file)) {
  if (file_.size() > kMaxImageSize) NotPe32("the file is larger than 4 GiB");
  ParseHeaders();
  ParseSections();
  ParseSymbolTable();
  ParseResources();
}

// Writes into file_ itself, not into the resource tree; the bytes reach a rebuilt image when
// KeepFixedPart copies the headers.
void PeImage::SetDosReserved(std::span<const uint8_t, kDosReservedSize> bytes) {
  std::copy(bytes.begin(), bytes.end(), file_.begin() + kDosReservedOffset);
}

void PeImage::ParseHeaders() {
  const Reader r(file_, "the file");
  // The size is tested first, so a file too short for the MZ header gets this message and not the
  // reader's out-of-range one.
  if (file_.size() < kDosLfanewOffset + 4 || r.U16(0, "MZ header") != kMzSignature) NotPe32("no MZ header");
  const uint32_t peOffset = r.U32(kDosLfanewOffset, "MZ header");
  // Covers the signature and the whole COFF header at once, so the fixed-offset reads that follow
  // stay inside the file.
  if (!r.Contains(peOffset, 4 + kCoffHeaderSize)) {
    NotPe32("the PE header offset " + Hex(peOffset) + " lies beyond the end of the file");
  }
  if (r.U32(peOffset, "PE signature") != kPeSignature) NotPe32("no PE signature at offset " + Hex(peOffset));
  coffOffset_ = peOffset + 4;
  const uint16_t machine = r.U16(coffOffset_, "COFF header");
  if (machine != kMachineI386) NotPe32("machine type " + Hex(machine) + " is not i386 (0x14c)");
  const uint16_t optionalSize = r.U16(coffOffset_ + kCoffSizeOfOptionalHeader, "COFF header");
  optionalOffset_ = coffOffset_ + kCoffHeaderSize;
  // Two bytes are enough at this point, because the magic decides first which kind of image it is.
  // The full PE32 length is demanded after that, so a 64-bit image is reported as such and not as
  // damaged.
  if (optionalSize < 2 || !r.Contains(optionalOffset_, optionalSize)) {
    Damaged("the optional header (" + std::to_string(optionalSize) + " bytes at " + Hex(optionalOffset_) +
            ") is missing or truncated");
  }
  const uint16_t magic = r.U16(optionalOffset_, "optional header");
  if (magic == kMagicPe32Plus) NotPe32("it is a PE32+ (64-bit) image");
  if (magic != kMagicPe32) NotPe32("optional header magic " + Hex(magic) + " is not 0x10b");
  if (optionalSize < kOptDataDirectories) {
    Damaged("the optional header has " + std::to_string(optionalSize) + " bytes, fewer than a PE32 header's " +
            std::to_string(kOptDataDirectories));
  }

  // Usable only below the length check above: the fields it reads lie within the first 96 bytes of
  // the optional header.
  const auto opt = [&](size_t field) { return r.U32(optionalOffset_ + field, "optional header"); };
  sectionAlignment_ = opt(kOptSectionAlignment);
  fileAlignment_ = opt(kOptFileAlignment);
  sizeOfHeaders_ = opt(kOptSizeOfHeaders);
  sizeOfInitializedData_ = opt(kOptSizeOfInitializedData);
  if (!IsPowerOfTwo(fileAlignment_) || fileAlignment_ > 0x10000) {
    Damaged("FileAlignment " + Hex(fileAlignment_) + " is not a power of two up to 64 KiB");
  }
  // Both alignments are powers of two by now, so "at least" also makes SectionAlignment a multiple
  // of FileAlignment.
  if (!IsPowerOfTwo(sectionAlignment_) || sectionAlignment_ < fileAlignment_) {
    Damaged("SectionAlignment " + Hex(sectionAlignment_) + " is not a power of two at least FileAlignment");
  }
  const uint32_t directoryCount = opt(kOptNumberOfRvaAndSizes);
  // Each directory takes 8 bytes: an optional header of 224 bytes leaves 128 after the fixed
  // fields, room for 16.
  const uint64_t directoryRoom = (optionalSize - kOptDataDirectories) / 8;
  if (directoryCount > directoryRoom) {
    Damaged("the optional header claims " + std::to_string(directoryCount) + " data directories but has room for " +
            std::to_string(directoryRoom));
  }
  // Slots past the sixteenth are ignored, and an image may declare fewer. directories_ is then
  // shorter, so code that wants a given directory has to compare its index with size() first.
  for (size_t i = 0; i < std::min<size_t>(directoryCount, kDataDirectorySlots); ++i) {
    const size_t at = optionalOffset_ + kOptDataDirectories + 8 * i;
    directories_.push_back({r.U32(at, "data directory"), r.U32(at + 4, "data directory")});
  }

  const uint16_t sectionCount = r.U16(coffOffset_ + kCoffNumberOfSections, "COFF header");
  // With at least one section guaranteed here, later code may use sections_.front() and
  // sections_.back() without asking.
  if (sectionCount == 0) Damaged("the image has no sections");
  if (sectionCount > kMaxSections) Damaged("the image claims " + std::to_string(sectionCount) + " sections");
  sectionTableOffset_ = optionalOffset_ + optionalSize;
  const uint64_t tableEnd = sectionTableOffset_ + kSectionHeaderSize * sectionCount;
  if (!r.Contains(sectionTableOffset_, tableEnd - sectionTableOffset_)) {
    Damaged("the section table (" + std::to_string(sectionCount) + " entries at " + Hex(sectionTableOffset_) +
            ") lies beyond the end of the file");
  }
  if (sizeOfHeaders_ > file_.size()) {
    Damaged("SizeOfHeaders " + Hex(sizeOfHeaders_) + " lies beyond the end of the file");
  }
  // Together with the check before it, this places the section table inside the headers and the
  // headers inside the file. The fixed part of a rebuild is at least SizeOfHeaders long, so each
  // section header lies in it and can be patched there.
  if (tableEnd > sizeOfHeaders_) {
    Damaged("the section table ends at " + Hex(tableEnd) + ", past SizeOfHeaders " + Hex(sizeOfHeaders_));
  }
  sections_.resize(sectionCount);
}

void PeImage::ParseSections() {
  const Reader r(file_, "the file");
  // The lowest RVA that the next section may have. Headers of 0x400 bytes with a SectionAlignment
  // of 0x1000 put it at 0x1000.
  uint64_t nextFreeRva = AlignUp(sizeOfHeaders_, sectionAlignment_);
  std::vector<std::pair<uint64_t, uint64_t>> rawRanges;
  // Grows to the end of the last section data in the file. What lies beyond is either the symbol
  // table or counted as dropped.
  rawEnd_ = sizeOfHeaders_;
  for (size_t i = 0; i < sections_.size(); ++i) {
    Section& s = sections_[i];
    s.headerOffset = sectionTableOffset_ + kSectionHeaderSize * i;
    for (size_t c = 0; c < 8; ++c) {
      const uint8_t ch = r.U8(s.headerOffset + c, "section header");
      // A name of eight characters has no terminating zero, so the loop also ends by its count.
      // Unprintable bytes become '?' to keep error messages to one readable line.
      if (ch == 0) break;
      s.name.push_back(ch >= 0x20 && ch < 0x7f ? static_cast<char>(ch) : '?');
    }
    s.virtualSize = r.U32(s.headerOffset + kSecVirtualSize, "section header");
    s.virtualAddress = r.U32(s.headerOffset + kSecVirtualAddress, "section header");
    s.rawSize = r.U32(s.headerOffset + kSecSizeOfRawData, "section header");
    s.rawPointer = r.U32(s.headerOffset + kSecPointerToRawData, "section header");
    s.characteristics = r.U32(s.headerOffset + kSecCharacteristics, "section header");

    const std::string which = "section " + std::to_string(i) + " " + Quoted(s.name);
    if (s.virtualAddress % sectionAlignment_ != 0) {
      Damaged(which + " at RVA " + Hex(s.virtualAddress) + " is not aligned to SectionAlignment");
    }
    // Windows maps sections in table order at ascending, non-overlapping
    // addresses; the rewrite relies on that order to know what follows what.
    if (s.virtualAddress < nextFreeRva) {
      Damaged(which + " at RVA " + Hex(s.virtualAddress) + " overlaps the headers or the section before it");
    }
    // A section at 0x1000 with an extent of 0x1234 occupies up to 0x3000 at an alignment of
    // 0x1000. Gaps before the next section are accepted, steps backwards are not.
    nextFreeRva = s.virtualAddress + AlignUp(s.Extent(), sectionAlignment_);
    if (nextFreeRva > kMaxImageSize) Damaged(which + " ends beyond 4 GiB");
    // The file pointer of a section without data means nothing, so it is neither checked nor
    // counted in rawEnd_.
    if (s.rawSize != 0) {
      if (!r.Contains(s.rawPointer, s.rawSize)) {
        Damaged(which + ": its data (" + std::to_string(s.rawSize) + " bytes at " + Hex(s.rawPointer) +
                ") lies beyond the end of the file");
      }
      if (s.rawPointer < sizeOfHeaders_)
        Damaged(which + ": its data at " + Hex(s.rawPointer) + " overlaps the headers");
      rawRanges.emplace_back(s.rawPointer, uint64_t{s.rawPointer} + s.rawSize);
      rawEnd_ = std::max<uint64_t>(rawEnd_, uint64_t{s.rawPointer} + s.rawSize);
    }
  }
  // Data may lie in the file in another order than in the section table. Once sorted by start,
  // comparing neighbours is enough to find an overlap.
  std::sort(rawRanges.begin(), rawRanges.end());
  for (size_t i = 1; i < rawRanges.size(); ++i) {
    if (rawRanges[i].first < rawRanges[i - 1].second) {
      Damaged("the data of two sections overlap in the file at " + Hex(rawRanges[i].first));
    }
  }
  const uint32_t sizeOfImage = r.U32(optionalOffset_ + kOptSizeOfImage, "optional header");
  if (sizeOfImage < nextFreeRva) {
    Damaged("SizeOfImage " + Hex(sizeOfImage) + " is smaller than the sections need (" + Hex(nextFreeRva) + ")");
  }
}

void PeImage::ParseSymbolTable() {
  const Reader r(file_, "the file");
  const uint32_t pointer = r.U32(coffOffset_ + kCoffPointerToSymbolTable, "COFF header");
  const uint32_t count = r.U32(coffOffset_ + kCoffNumberOfSymbols, "COFF header");
  // Starts as everything after the last section's data; a symbol table found there is taken off
  // below, since a rebuild carries it over.
  uint64_t trailing = file_.size() - rawEnd_;
  if (pointer != 0) {
    // Multiplied in 64 bits, so a huge count cannot wrap. Ten symbols at 0x5000 take 180 bytes,
    // which puts the string table at 0x50b4.
    const uint64_t table = kSymbolRecordSize * count;
    if (!r.Contains(pointer, table)) {
      Damaged("the COFF symbol table (" + std::to_string(count) + " symbols at " + Hex(pointer) +
              ") lies beyond the end of the file");
    }
    // The string table always follows the symbols; its size counts its own
    // four bytes, and a smaller value means "no strings".
    const uint64_t stringsAt = uint64_t{pointer} + table;
    if (!r.Contains(stringsAt, 4)) Damaged("the COFF string table at " + Hex(stringsAt) + " is cut off");
    const uint64_t strings = std::max<uint64_t>(4, r.U32(stringsAt, "COFF string table"));
    if (!r.Contains(stringsAt, strings)) {
      Damaged("the COFF string table (" + std::to_string(strings) + " bytes at " + Hex(stringsAt) +
              ") lies beyond the end of the file");
    }
    symbolsOffset_ = pointer;
    symbolsSize_ = table + strings;
    // Decides how a rebuild treats the table: behind the section data it is appended again at a
    // new offset, anywhere else it has to stay where it is.
    symbolsTrailing_ = pointer >= rawEnd_;
    if (symbolsTrailing_) trailing -= symbolsSize_;
  }
  droppedTrailingBytes_ = trailing;
  hasCertificate_ = directories_.size() > kDirCertificate && directories_[kDirCertificate].size != 0;
}

// An image without a resource directory leaves the tree empty and resourceSection_ unset;
// BuildPieces then creates a section if resources have been added.
void PeImage::ParseResources() {
  if (directories_.size() <= kDirResource) return;
  const DataDirectory& directory = directories_[kDirResource];
  if (directory.rva == 0 && directory.size == 0) return;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // The directory has to begin exactly where a section does, because the rebuild replaces that
    // section whole and anything else in it would be lost.
    if (s.virtualAddress != directory.rva) continue;
    if (directory.size > s.Extent()) {
      Damaged("the resource directory (" + std::to_string(directory.size) + " bytes) is larger than its section " +
              Quoted(s.name));
    }
    // Bytes beyond SizeOfRawData are zeros in memory but absent from the file;
    // a tree reaching there is refused as lying outside the section.
    const uint64_t mapped = std::min<uint64_t>(s.rawSize, s.Extent());
    const auto bytes = Reader(file_, "the file").Bytes(s.rawPointer, mapped, "resource section");
    tree_ = ResourceTree::Parse(bytes, s.virtualAddress);
    resourceSection_ = i;
    return;
  }
  // Reached when no section starts at the directory. Lying further inside a section is valid PE
  // that cannot be rebuilt here; lying in no section is damage.
  if (const Section* holder = SectionAt(directory.rva)) {
    CannotRewrite("the resource directory at RVA " + Hex(directory.rva) + " does not start a section of its own (it lies in " +
                  Quoted(holder->name) + ")");
  }
  Damaged("the resource directory at RVA " + Hex(directory.rva) + " lies outside every section");
}

// Counts a section up to its aligned end, so an RVA in the padding still belongs to it. The
// pointer is to an element of sections_, and callers compare it by address to tell which section
// they were given.
const PeImage::Section* PeImage::SectionAt(uint64_t rva) const {
  for (const Section& s : sections_) {
    if (rva >= s.virtualAddress && rva < s.virtualAddress + AlignUp(s.Extent(), sectionAlignment_)) return &s;
  }
  return nullptr;
}

// Everything from the resource section on changes its place (in memory, in
// the file, or both). That is only safe if nothing still points there.
void PeImage::CheckMovable(size_t firstMoving) const {
  // The range runs from the resource section to the aligned end of the last section, in the old
  // addresses, which are what the directories, relocations and debug entries hold.
  const Section& last = sections_.back();
  const MovingRange moving{firstMoving, sections_[firstMoving].virtualAddress,
                           last.virtualAddress + AlignUp(last.Extent(), sectionAlignment_)};
  for (size_t i = firstMoving + 1; i < sections_.size(); ++i) {
    // Code or data that is not discardable may be reached by relative
    // addresses no relocation records, so only discardable sections can move.
    if ((sections_[i].characteristics & kScnDiscardable) == 0) {
      CannotRewrite("section " + Quoted(sections_[i].name) +
                    " follows the resource section and is not discardable, so it cannot be moved");
    }
  }
  CheckDirectoriesStay(moving);
  CheckRelocationsStay(moving);
  CheckDebugDataStays(moving);
}

std::string PeImage::SectionNameAt(uint64_t rva) const {
  const Section* s = SectionAt(rva);
  return Quoted(s != nullptr ? s->name : std::string("?"));
}

std::span<const uint8_t> PeImage::SectionBytes(uint32_t rva, uint32_t size, const char* what) const {
  const Section* s = SectionAt(rva);
  const uint64_t offsetInSection = s != nullptr ? rva - s->virtualAddress : 0;
  // Bounded by the raw size as well as the extent, since memory past the raw data has no bytes in
  // the file to return. The sum is 64-bit and cannot wrap.
  if (s == nullptr || offsetInSection + size > std::min<uint64_t>(s->rawSize, s->Extent())) {
    Damaged(std::string(what) + " at RVA " + Hex(rva) + " (" + std::to_string(size) +
            " bytes) lies outside the sections' data");
  }
  return Reader(file_, "the file").Bytes(uint64_t{s->rawPointer} + offsetInSection, size, what);
}

void PeImage::CheckDirectoriesStay(const MovingRange& moving) const {
  for (size_t d = 0; d < directories_.size(); ++d) {
    const DataDirectory& dir = directories_[d];
    if (d == kDirCertificate || (dir.rva == 0 && dir.size == 0)) continue;
    // A directory with an address but no size is treated as one byte long, so it is still found
    // when it points into the moving range.
    const uint64_t end = uint64_t{dir.rva} + std::max<uint32_t>(dir.size, 1);
    if (!Overlaps(dir.rva, end, moving.begin, moving.end)) continue;
    if (d == kDirResource) continue;
    const Section* holder = SectionAt(dir.rva);
    // A position later in sections_ means a section behind the resource section, and the directory
    // must also end within it. MoveFollowingSections can then correct a base relocation directory
    // by moving its address along with its section.
    const bool inFollower = holder != nullptr && holder > &sections_[moving.first] &&
                            end <= holder->virtualAddress + AlignUp(holder->Extent(), sectionAlignment_);
    if (d == kDirBaseRelocation && inFollower) continue;
    CannotRewrite("data directory " + std::to_string(d) + " points into section " + SectionNameAt(dir.rva) +
                  ", which would move");
  }
}

// Walks the base relocation blocks, each an 8-byte head (page RVA, block size) followed by 2-byte
// entries, and refuses the image if an address that the loader would patch lies in the moving
// range.
void PeImage::CheckRelocationsStay(const MovingRange& moving) const {
  if (directories_.size() <= kDirBaseRelocation || directories_[kDirBaseRelocation].size == 0) return;
  const DataDirectory& dir = directories_[kDirBaseRelocation];
  const Reader blocks(SectionBytes(dir.rva, dir.size, "the base relocation directory"),
                      "the base relocation directory");
  uint64_t at = 0;
  while (at < blocks.Size()) {
    if (blocks.Size() - at < 8) Damaged("the base relocation directory ends in a truncated block");
    const uint32_t page = blocks.U32(at, "base relocation block");
    const uint32_t blockSize = blocks.U32(at + 4, "base relocation block");
    // The minimum of 8 also keeps the walk going forward: a block size of 0 would leave `at` where
    // it is for ever.
    if (blockSize < 8 || blockSize % 2 != 0 || blockSize > blocks.Size() - at) {
      Damaged("the base relocation block at RVA " + Hex(dir.rva + at) + " has a bad size " + Hex(blockSize));
    }
    for (uint64_t e = at + 8; e < at + blockSize; e += 2) {
      const uint16_t entry = blocks.U16(e, "base relocation");
      const unsigned type = entry >> 12;
      if (type == 0) continue;  // padding to a 4-byte block size
      const uint64_t width = (type == 1 || type == 2) ? 2 : (type == 10 ? 8 : 4);
      // The top four bits of an entry are its type, the low twelve the offset in the page. Entry
      // 0x3010 on page 0x2000 has type 3 and covers 0x2010 to 0x2014.
      const uint64_t target = uint64_t{page} + (entry & 0xfff);
      if (Overlaps(target, target + width, moving.begin, moving.end)) {
        CannotRewrite("a base relocation at RVA " + Hex(target) + " points into section " + SectionNameAt(target) +
                      ", which would move");
      }
    }
    at += blockSize;
  }
}

void PeImage::CheckDebugDataStays(const MovingRange& moving) const {
  if (directories_.size() <= kDirDebug || directories_[kDirDebug].size == 0) return;
  const DataDirectory& dir = directories_[kDirDebug];
  const Reader entries(SectionBytes(dir.rva, dir.size, "the debug directory"), "the debug directory");
  // Steps over whole 28-byte entries; a shorter rest at the end is not read.
  for (uint64_t at = 0; at + kDebugDirectorySize <= entries.Size(); at += kDebugDirectorySize) {
    const uint32_t size = entries.U32(at + 16, "debug directory");
    const uint32_t rva = entries.U32(at + 20, "debug directory");
    const uint32_t pointer = entries.U32(at + 24, "debug directory");
    if (size == 0) continue;
    // An entry can locate its data by RVA, by file offset or by both, and nothing rewrites these
    // entries later. So one of the two falling into something that moves is enough to refuse.
    bool moves = rva != 0 && Overlaps(rva, uint64_t{rva} + size, moving.begin, moving.end);
    if (pointer != 0) {
      moves = moves || uint64_t{pointer} + size > rawEnd_;  // in the trailing part Build drops
      // Begins with the resource section itself, whose old bytes are replaced.
      for (size_t i = moving.first; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        moves = moves || Overlaps(pointer, uint64_t{pointer} + size, s.rawPointer, uint64_t{s.rawPointer} + s.rawSize);
      }
    }
    if (moves) {
      CannotRewrite("the debug directory refers to data at file offset " + Hex(pointer) + " (RVA " + Hex(rva) +
                    "), which would move");
    }
  }
}

std::vector<Resource> PeImage::Resources() const { return tree_.List(); }

// An exact spelling wins at once; otherwise a single match that ignores case is taken. With
// resources "Data" and "DATA", asking for "DATA" finds the second, while asking for "data" matches
// two and throws. Resources with integer ids are passed over, and null means there is no match.
const ResourceTree::NameNode* PeImage::FindRcDataNode(std::string_view name) const {
  const ResourceTree::TypeNode* type = tree_.FindType(ResourceId::FromId(kRtRcData));
  if (type == nullptr) return nullptr;
  const std::u16string wanted = Utf16FromLatin1(name);
  const ResourceTree::NameNode* match = nullptr;
  size_t matches = 0;
  for (const ResourceTree::NameNode& node : type->names) {
    if (!node.id.IsName()) continue;
    if (node.id.Name() == wanted) return &node;
    if (NamesEqualIgnoringCase(node.id.Name(), wanted)) {
      match = &node;
      ++matches;
    }
  }
  if (matches > 1) {
    throw PeError("RCDATA name " + Quoted(std::string(name)) + " matches " + std::to_string(matches) +
                  " resources that differ only in case");
  }
  return match;
}

namespace {
// Callers take leaves.front() after this, which is both present and unambiguous once it returns.
void RequireOneLanguage(const ResourceTree::NameNode& node) {
  if (node.leaves.size() != 1) {
    throw PeError("RCDATA " + Quoted(node.id.ToString()) + " exists in " + std::to_string(node.leaves.size()) +
                  " languages; it is not clear which one is meant");
  }
}
}  // namespace

std::optional<std::vector<uint8_t>> PeImage::FindRcData(std::string_view name) const {
  const auto bytes = FindRcDataBytes(name);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

// The span points into the tree and not at a copy, so it must not be used after that resource has
// been replaced or removed, or after the image is gone. FindRcData gives a copy instead.
std::optional<std::span<const uint8_t>> PeImage::FindRcDataBytes(std::string_view name) const {
  const ResourceTree::NameNode* node = FindRcDataNode(name);
  if (node == nullptr) return std::nullopt;
  RequireOneLanguage(*node);
  return std::span<const uint8_t>(node->leaves.front().data);
}

std::vector<uint8_t> PeImage::RcData(std::string_view name) const {
  const std::span<const uint8_t> data = RcDataBytes(name);
  return std::vector<uint8_t>(data.begin(), data.end());
}

std::span<const uint8_t> PeImage::RcDataBytes(std::string_view name) const {
  const auto data = FindRcDataBytes(name);
  if (!data) throw PeError("the image has no RCDATA resource " + Quoted(std::string(name)));
  return *data;
}

void PeImage::SetRcData(std::string_view name, std::vector<uint8_t> data) {
  ResourceTree::Leaf leaf;
  leaf.data = std::move(data);
  PutRcData(name, std::move(leaf));
}

// Reserves room for data that the caller writes into the finished file itself, at the offset
// RcDataFileOffset gives. `sum` has to be the folded sum of exactly those bytes: PatchChecksum
// adds it without seeing them.
void PeImage::SetRcDataApart(std::string_view name, uint32_t size, uint16_t sum) {
  ResourceTree::Leaf leaf;
  leaf.apartSize = size;
  leaf.apartSum = sum;
  PutRcData(name, std::move(leaf));
}

void PeImage::PutRcData(std::string_view name, ResourceTree::Leaf leaf) {
  if (name.empty()) throw PeError("an RCDATA name must not be empty");
  if (name.front() == '#') {
    throw PeError("RCDATA name " + Quoted(std::string(name)) +
                  " starts with '#', which Windows reads as an integer id; it could not be found by name");
  }
  const ResourceId type = ResourceId::FromId(kRtRcData);
  // Replacing keeps the stored spelling, language, code page and reserved field, so the new data
  // takes the old leaf's place and does not become a second language beside it.
  if (const ResourceTree::NameNode* node = FindRcDataNode(name)) {
    RequireOneLanguage(*node);
    const ResourceTree::Leaf& old = node->leaves.front();
    leaf.language = old.language;
    leaf.codepage = old.codepage;
    leaf.reserved = old.reserved;
    const ResourceId stored = node->id;  // Put may reallocate the node
    tree_.Put(type, stored, std::move(leaf));
    return;
  }
  // A new name is stored in upper case, however the caller wrote it; FindRcDataNode still finds it
  // by the caller's spelling because it falls back to ignoring case.
  std::u16string upper = Utf16FromLatin1(name);
  for (char16_t& unit : upper) unit = UpcaseUnit(unit);
  leaf.language = tree_.PredominantLanguage();
  tree_.Put(type, ResourceId::FromName(std::move(upper)), std::move(leaf));
}

// Type, name and language must all match exactly, without the case-insensitive search that RCDATA
// names get. The result is a copy.
std::optional<std::vector<uint8_t>> PeImage::FindResource(const ResourceId& type, const ResourceId& name,
                                                          uint16_t language) const {
  const ResourceTree::TypeNode* node = tree_.FindType(type);
  if (node == nullptr) return std::nullopt;
  for (const ResourceTree::NameNode& named : node->names) {
    if (!(named.id == name)) continue;
    for (const ResourceTree::Leaf& leaf : named.leaves)
      if (leaf.language == language) return leaf.data;
  }
  return std::nullopt;
}

void PeImage::SetResource(const ResourceId& type, const ResourceId& name, uint16_t language, std::vector<uint8_t> data,
                          uint32_t codepage) {
  ResourceTree::Leaf leaf{language, codepage, 0, std::move(data)};
  // A leaf already stored under this type, name and language passes on its code page and reserved
  // field, so the codepage argument takes effect for a new leaf alone.
  if (const ResourceTree::TypeNode* node = tree_.FindType(type)) {
    for (const ResourceTree::NameNode& named : node->names) {
      if (!(named.id == name)) continue;
      for (const ResourceTree::Leaf& old : named.leaves) {
        if (old.language != language) continue;
        leaf.codepage = old.codepage;
        leaf.reserved = old.reserved;
      }
    }
  }
  tree_.Put(type, name, std::move(leaf));
}

size_t PeImage::RemoveResources(const ResourceId& type) {
  // Collected before anything is erased, since Erase changes the lists being walked. Each language
  // counts separately: one name in two languages adds 2 to the result.
  std::vector<std::pair<ResourceId, uint16_t>> doomed;
  if (const ResourceTree::TypeNode* node = tree_.FindType(type)) {
    for (const ResourceTree::NameNode& named : node->names)
      for (const ResourceTree::Leaf& leaf : named.leaves) doomed.emplace_back(named.id, leaf.language);
  }
  for (const auto& [name, language] : doomed) tree_.Erase(type, name, language);
  return doomed.size();
}

bool PeImage::RemoveRcData(std::string_view name) {
  const ResourceTree::NameNode* node = FindRcDataNode(name);
  if (node == nullptr) return false;
  RequireOneLanguage(*node);
  // Copied out first, because Erase removes the node that the id belongs to.
  const ResourceId stored = node->id;
  const uint16_t language = node->leaves.front().language;
  return tree_.Erase(ResourceId::FromId(kRtRcData), stored, language);
}

// The end of the headers and of the data of the sections before firstMoving, rounded up to
// FileAlignment: 0x5310 becomes 0x5400 at an alignment of 0x200. Passing sections_.size() counts
// every section as fixed.
uint64_t PeImage::FixedEnd(size_t firstMoving) const {
  uint64_t fixedEnd = sizeOfHeaders_;
  for (size_t i = 0; i < firstMoving; ++i) {
    if (sections_[i].rawSize != 0) {
      fixedEnd = std::max<uint64_t>(fixedEnd, uint64_t{sections_[i].rawPointer} + sections_[i].rawSize);
    }
  }
  return AlignUp(fixedEnd, fileAlignment_);
}

// Both values are powers of two, so the larger is a multiple of the smaller and satisfies both. A
// fixed part ending at 0x5400 puts the section at 0x6000. AppendResourceSection and
// RcDataFileOffset share this, which keeps the predicted offset equal to the written one.
uint64_t PeImage::ResourceSectionFileOffset(uint64_t fixedEnd) const {
  return AlignUp(fixedEnd, std::max<uint64_t>(fileAlignment_, kMappedAlignment));
}

// Predicts where a build puts the data, without building. The answer holds until the resources
// change, since a different size or a further entry can shift the pieces.
std::optional<uint64_t> PeImage::RcDataFileOffset(std::string_view name) const {
  const ResourceTree::NameNode* node = FindRcDataNode(name);
  if (node == nullptr) return std::nullopt;
  RequireOneLanguage(*node);
  // The resource section's contents start after the fixed part, on a mapping boundary (see BuildPieces).
  const uint64_t sectionAt = ResourceSectionFileOffset(FixedEnd(resourceSection_.value_or(sections_.size())));
  // The RVA passed is of no account here: piece offsets count from the start of the section.
  for (const ResourceTree::Layout::Piece& piece : tree_.LayOut(0).data) {
    if (piece.leaf == &node->leaves.front()) return sectionAt + piece.offset;
  }
  return std::nullopt;
}

// The rewritten file as it grows: the pieces so far, in file order, the first
// of them the headers with the sections kept in place, which the later steps
// patch as they place what follows.
struct PeImage::Rewrite {
  ImagePieces result;
  uint64_t size = 0;          // of all pieces so far
  size_t directoryTable = 0;  // where the data directories start in the headers

  // Valid from KeepFixedPart on, which stores the headers first.
  std::vector<uint8_t>& Headers() { return result.storage.front(); }
  // Hands on `bytes` as they lie, followed by zeros up to `paddedSize`;
  // returns where in the file they start.
  size_t Append(std::span<const uint8_t> bytes, uint64_t paddedSize) {
    // paddedSize must be at least bytes.size(), or the unsigned subtraction below would wrap. For
    // 0x1234 bytes padded to 0x1400, one piece of 0x1cc zeros follows; more than 64 KiB of padding
    // becomes several pieces over the same zeros.
    const size_t at = static_cast<size_t>(size);
    if (!bytes.empty()) result.pieces.push_back(bytes);
    for (uint64_t left = paddedSize - bytes.size(); left > 0; left -= std::min<uint64_t>(left, sizeof kZeros)) {
      result.pieces.push_back(
          std::span<const uint8_t>(kZeros, static_cast<size_t>(std::min<uint64_t>(left, sizeof kZeros))));
    }
    size += paddedSize;
    return at;
  }
  void Put16(size_t at, uint16_t value) { detail::Put16(Headers(), at, value); }
  void Put32(size_t at, uint32_t value) { detail::Put32(Headers(), at, value); }
  // Writes one 8-byte directory slot. Callers make sure that the image has that slot, because
  // nothing here compares the index with the directory count.
  void PutDirectory(size_t index, uint32_t rva, uint32_t directorySize) {
    const size_t at = directoryTable + 8 * index;
    Put32(at, rva);
    Put32(at + 4, directorySize);
  }
};

// Leaves the image unchanged and can be called again after further edits. The pieces include spans
// into file_, so the image must outlive the result and stay unmodified while it is in use.
ImagePieces PeImage::BuildPieces() const {
  const bool haveSection = resourceSection_.has_value();
  const bool createSection = !haveSection && !tree_.Empty();
  // Without a resource section this is the section count: every section then counts as fixed, and
  // the loops over moving sections do nothing.
  const size_t firstMoving = haveSection ? *resourceSection_ : sections_.size();

  // The checks come before anything is laid out, so a refusal costs no work and leaves no partial
  // result.
  if (haveSection) CheckMovable(firstMoving);
  if (createSection) CheckRoomForSectionHeader();
  // What stays: the headers and every section before the resource section.
  const uint64_t fixedEnd = FixedEnd(firstMoving);
  Rewrite rewrite;
  KeepFixedPart(rewrite, fixedEnd, firstMoving);
  CheckSymbolsStayPut(fixedEnd, firstMoving);

  // Everything after the fixed part is handed on as it lies, never copied.
  uint64_t nextRva = 0;
  if (haveSection || createSection) {
    const PlacedSection placed = AppendResourceSection(rewrite, firstMoving, createSection);
    PatchResourceSectionHeader(rewrite, firstMoving, createSection, placed);
    nextRva = placed.rva + AlignUp(placed.size, sectionAlignment_);
  }
  nextRva = MoveFollowingSections(rewrite, firstMoving, nextRva);
  // Written after the following sections have been placed, as the last of them decides how far the
  // image reaches in memory.
  if (haveSection || createSection) rewrite.Put32(optionalOffset_ + kOptSizeOfImage, static_cast<uint32_t>(nextRva));
  AppendSymbolTable(rewrite);
  // The signature covers the old bytes and is not carried over, so its directory entry is cleared
  // and does not point at something else.
  if (directories_.size() > kDirCertificate) rewrite.PutDirectory(kDirCertificate, 0, 0);
  // Has to come after the last header change, since the sum covers the patched headers too.
  PatchChecksum(rewrite);
  return std::move(rewrite.result);
}

void PeImage::CheckRoomForSectionHeader() const {
  if (directories_.size() <= kDirResource) CannotRewrite("the optional header has no resource data directory entry");
  const size_t count = sections_.size();
  const uint64_t tableEnd = sectionTableOffset_ + kSectionHeaderSize * count;
  uint64_t firstData = sizeOfHeaders_;
  for (const Section& s : sections_) {
    if (s.rawSize != 0) firstData = std::min<uint64_t>(firstData, s.rawPointer);
  }
  // The new 40-byte header must fit behind the table without touching section data or mapped
  // sections. Five headers from 0x178 end at 0x240, so 0x240 to 0x268 must be free and zero. The
  // bytes are looked at last, when the earlier conditions have shown that they lie inside the
  // file.
  const bool room = count < kMaxSections && tableEnd + kSectionHeaderSize <= firstData &&
                    tableEnd + kSectionHeaderSize <= sections_.front().virtualAddress &&
                    std::all_of(file_.begin() + static_cast<ptrdiff_t>(tableEnd),
                                file_.begin() + static_cast<ptrdiff_t>(tableEnd + kSectionHeaderSize),
                                [](uint8_t b) { return b == 0; });
  if (!room) CannotRewrite("there is no room in the headers for a resource section header");
}

void PeImage::KeepFixedPart(Rewrite& rewrite, uint64_t fixedEnd, size_t firstMoving) const {
  rewrite.result.storage.reserve(2);  // the headers and the resource directory; Headers() stays where it is
  rewrite.result.storage.emplace_back(static_cast<size_t>(fixedEnd), 0);
  std::vector<uint8_t>& out = rewrite.Headers();
  // Rounding may put fixedEnd past the last section data or even past the end of the file.
  // Stopping at rawEnd_ avoids reading there and leaves the rest as the zeros it was created with.
  std::copy_n(file_.begin(), static_cast<size_t>(std::min(fixedEnd, rawEnd_)), out.begin());
  for (size_t i = firstMoving; i < sections_.size(); ++i) {
    // Data of a moving section stored before a fixed one (an unusual file
    // order) is left as zeros rather than as a stale copy.
    const Section& s = sections_[i];
    if (s.rawSize != 0 && s.rawPointer < fixedEnd) {
      const uint64_t end = std::min<uint64_t>(fixedEnd, uint64_t{s.rawPointer} + s.rawSize);
      std::fill(out.begin() + static_cast<ptrdiff_t>(s.rawPointer), out.begin() + static_cast<ptrdiff_t>(end), 0);
    }
  }
  rewrite.size = out.size();
  rewrite.directoryTable = optionalOffset_ + kOptDataDirectories;
  // This piece is a view of the stored headers, so patches made after this point show up in it.
  // That holds as long as the vector is not resized.
  rewrite.result.pieces.push_back(out);
}

void PeImage::CheckSymbolsStayPut(uint64_t fixedEnd, size_t firstMoving) const {
  // A table behind the section data is moved by AppendSymbolTable and its header field updated.
  // Any other table keeps its old offset, which is right only if it lies wholly in the fixed part
  // and outside data that moves.
  if (symbolsSize_ == 0 || symbolsTrailing_) return;
  bool hit = symbolsOffset_ + symbolsSize_ > fixedEnd;
  for (size_t i = firstMoving; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    hit = hit ||
          Overlaps(symbolsOffset_, symbolsOffset_ + symbolsSize_, s.rawPointer, uint64_t{s.rawPointer} + s.rawSize);
  }
  if (hit) CannotRewrite("the COFF symbol table lies inside section data that would move");
}

PeImage::PlacedSection PeImage::AppendResourceSection(Rewrite& rewrite, size_t firstMoving, bool createSection) const {
  const Section& last = sections_.back();
  // An existing section keeps its address, so its resources start where they did; a new one goes
  // to the first aligned address after the last section.
  const uint64_t rva = !createSection ? sections_[firstMoving].virtualAddress
                                      : last.virtualAddress + AlignUp(last.Extent(), sectionAlignment_);
  if (rva > kMaxImageSize) CannotRewrite("no address space is left for a resource section");
  // The address is needed now because the directory's data entries hold RVAs, not offsets in the
  // section.
  ResourceTree::Layout content = tree_.LayOut(static_cast<uint32_t>(rva));
  const uint64_t rawSize = AlignUp(content.size, fileAlignment_);
  const uint64_t mappedAt = ResourceSectionFileOffset(rewrite.size);
  if (mappedAt + rawSize > kMaxImageSize) CannotRewrite("the image would be larger than 4 GiB");
  rewrite.Append({}, mappedAt - rewrite.size);
  const size_t rawPointer = static_cast<size_t>(rewrite.size);
  // Stored before it is appended, since the piece must point at memory that the result owns and
  // not at the local layout.
  rewrite.result.storage.push_back(std::move(content.head));
  uint64_t placed = rewrite.result.storage.back().size();
  rewrite.Append(rewrite.result.storage.back(), placed);
  for (const ResourceTree::Layout::Piece& piece : content.data) {
    // Fills the gap between the end of the last piece and the aligned start of this one. Pieces
    // have to come in rising offset order, or this difference would wrap.
    rewrite.Append({}, piece.offset - placed);
    rewrite.Append(piece.bytes, piece.bytes.size());
    placed = piece.offset + piece.bytes.size();
  }
  // Pads the section to FileAlignment: content of 0x1234 bytes takes 0x1400 at an alignment of
  // 0x200. The header gets the exact size as VirtualSize and the padded one as SizeOfRawData.
  rewrite.Append({}, rawSize - placed);
  return {rva, rawPointer, content.size, rawSize};
}

void PeImage::PatchResourceSectionHeader(Rewrite& rewrite, size_t firstMoving, bool createSection,
                                         const PlacedSection& placed) const {
  const size_t count = sections_.size();
  size_t header =
      firstMoving < count ? sections_[firstMoving].headerOffset : sectionTableOffset_ + kSectionHeaderSize * count;
  uint32_t characteristics = 0;
  uint32_t oldRawSize = 0;
  // A new header goes right behind the last one. CheckRoomForSectionHeader found those bytes to be
  // zero, so the fields not written here stay zero.
  if (createSection) {
    static constexpr uint8_t kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    detail::PutBytes(rewrite.Headers(), header, kName);
    characteristics = kScnInitializedData | kScnMemRead;
    rewrite.Put32(header + kSecCharacteristics, characteristics);
    rewrite.Put16(coffOffset_ + kCoffNumberOfSections, static_cast<uint16_t>(count + 1));
  } else {
    characteristics = sections_[firstMoving].characteristics;
    oldRawSize = sections_[firstMoving].rawSize;
  }
  rewrite.Put32(header + kSecVirtualSize, static_cast<uint32_t>(placed.size));
  rewrite.Put32(header + kSecVirtualAddress, static_cast<uint32_t>(placed.rva));
  rewrite.Put32(header + kSecSizeOfRawData, static_cast<uint32_t>(placed.rawSize));
  rewrite.Put32(header + kSecPointerToRawData, static_cast<uint32_t>(placed.fileOffset));
  rewrite.PutDirectory(kDirResource, static_cast<uint32_t>(placed.rva), static_cast<uint32_t>(placed.size));

  // Linkers differ in how they count this field, so it is adjusted by the
  // change rather than recomputed.
  if ((characteristics & kScnInitializedData) != 0) {
    // With a field of 0x3000, old data of 0x1000 and new data of 0x1400, the result is 0x3400.
    // Signed arithmetic and the clamp keep a field that was smaller than the old section from
    // wrapping to a huge value.
    const int64_t adjusted =
        int64_t{sizeOfInitializedData_} - int64_t{oldRawSize} + static_cast<int64_t>(placed.rawSize);
    rewrite.Put32(optionalOffset_ + kOptSizeOfInitializedData,
                  static_cast<uint32_t>(std::clamp<int64_t>(adjusted, 0, kMaxImageSize)));
  }
}

uint64_t PeImage::MoveFollowingSections(Rewrite& rewrite, size_t firstMoving, uint64_t nextRva) const {
  for (size_t i = firstMoving + 1; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // A section going from 0x9000 to 0x8000 gets a delta of -0x1000 modulo 2^64; adding it to a
    // directory RVA and cutting the sum to 32 bits still gives the right lower address.
    const uint64_t delta = nextRva - s.virtualAddress;  // modular: sections may move down
    uint32_t rawPointer = s.rawPointer;
    if (s.rawSize != 0) {
      const auto bytes = std::span<const uint8_t>(file_).subspan(s.rawPointer, s.rawSize);
      // Checked before the append, whose returned offset is then narrowed to 32 bits.
      if (rewrite.size + AlignUp(s.rawSize, fileAlignment_) > kMaxImageSize)
        CannotRewrite("the image would be larger than 4 GiB");
      rawPointer = static_cast<uint32_t>(rewrite.Append(bytes, AlignUp(s.rawSize, fileAlignment_)));
    }
    rewrite.Put32(s.headerOffset + kSecVirtualAddress, static_cast<uint32_t>(nextRva));
    rewrite.Put32(s.headerOffset + kSecPointerToRawData, rawPointer);
    if (directories_.size() > kDirBaseRelocation) {
      const DataDirectory& relocs = directories_[kDirBaseRelocation];
      // Looks up the old address in the old section list, so the answer does not depend on what
      // has been patched so far. CheckDirectoriesStay has ensured that the directory lies within a
      // single section.
      if (relocs.size != 0 && SectionAt(relocs.rva) == &s) {
        rewrite.PutDirectory(kDirBaseRelocation, static_cast<uint32_t>(relocs.rva + delta), relocs.size);
      }
    }
    nextRva += AlignUp(s.Extent(), sectionAlignment_);
    if (nextRva > kMaxImageSize) CannotRewrite("the image would need more than 4 GiB of address space");
  }
  return nextRva;
}

void PeImage::AppendSymbolTable(Rewrite& rewrite) const {
  if (symbolsSize_ == 0 || !symbolsTrailing_) return;
  const auto bytes =
      std::span<const uint8_t>(file_).subspan(static_cast<size_t>(symbolsOffset_), static_cast<size_t>(symbolsSize_));
  // Symbols and strings go out as one unpadded block, the last piece of the file; the COFF header
  // then gets their new offset.
  if (rewrite.size + bytes.size() > kMaxImageSize) CannotRewrite("the image would be larger than 4 GiB");
  rewrite.Put32(coffOffset_ + kCoffPointerToSymbolTable, static_cast<uint32_t>(rewrite.Append(bytes, bytes.size())));
}

void PeImage::PatchChecksum(Rewrite& rewrite) const {
  const size_t checksumAt = optionalOffset_ + kOptCheckSum;
  // The copied headers still hold the old checksum, which must count as zero in the new sum.
  rewrite.Put32(checksumAt, 0);
  PeChecksum checksum;
  for (const auto& piece : rewrite.result.pieces) {
    // Padding is recognised by its address, so its bytes need not be read: zeros add nothing to
    // the sum, and only their length matters for the position of what follows.
    if (piece.data() == kZeros)
      checksum.Skip(piece.size());
    else
      checksum.Add(piece);
  }
  // Data written apart stands as zeros among the pieces, at an even offset
  // (resource data starts on 8-byte boundaries): its own sum adds as it is.
  for (const ResourceTree::TypeNode& type : tree_.Types())
    for (const ResourceTree::NameNode& name : type.names)
      for (const ResourceTree::Leaf& leaf : name.leaves)
        if (leaf.apartSize) checksum.AddSum(leaf.apartSum, 0);
  rewrite.Put32(checksumAt, checksum.Value());
}

// Joins the pieces into one buffer, so the result owns its bytes and does not depend on the image.
// Resources set apart are still zeros in it.
std::vector<uint8_t> PeImage::Build() const {
  const ImagePieces pieces = BuildPieces();
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(pieces.Size()));
  for (const auto& piece : pieces.pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

uint64_t ImagePieces::Size() const {
  uint64_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  return size;
}

}  // namespace sfx::pe
