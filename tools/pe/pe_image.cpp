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

constexpr std::uint16_t kMzSignature = 0x5a4d;
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kMachineI386 = 0x14c;
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;

constexpr std::size_t kDosLfanewOffset = 0x3c;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kCoffNumberOfSections = 2;
constexpr std::size_t kCoffPointerToSymbolTable = 8;
constexpr std::size_t kCoffNumberOfSymbols = 12;
constexpr std::size_t kCoffSizeOfOptionalHeader = 16;

constexpr std::size_t kOptSizeOfInitializedData = 8;
constexpr std::size_t kOptSectionAlignment = 32;
constexpr std::size_t kOptFileAlignment = 36;
constexpr std::size_t kOptSizeOfImage = 56;
constexpr std::size_t kOptSizeOfHeaders = 60;
constexpr std::size_t kOptCheckSum = 64;
constexpr std::size_t kOptNumberOfRvaAndSizes = 92;
constexpr std::size_t kOptDataDirectories = 96;
constexpr std::size_t kDataDirectorySlots = 16;  // the ones Windows defines; further slots mean nothing

constexpr std::size_t kDirResource = 2;
constexpr std::size_t kDirCertificate = 4;  // holds a file offset, not an RVA
constexpr std::size_t kDirBaseRelocation = 5;
constexpr std::size_t kDirDebug = 6;

constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSecVirtualSize = 8;
constexpr std::size_t kSecVirtualAddress = 12;
constexpr std::size_t kSecSizeOfRawData = 16;
constexpr std::size_t kSecPointerToRawData = 20;
constexpr std::size_t kSecCharacteristics = 36;
// Windows XP's loader refuses more; later ones allow more, but no linker output has them.
constexpr std::size_t kMaxSections = 96;

constexpr std::uint32_t kScnInitializedData = 0x00000040;
constexpr std::uint32_t kScnDiscardable = 0x02000000;
constexpr std::uint32_t kScnMemRead = 0x40000000;

constexpr std::uint64_t kSymbolRecordSize = 18;
constexpr std::uint64_t kDebugDirectorySize = 28;
constexpr std::uint64_t kMaxImageSize = 0xffffffffu;

// Padding, handed on by reference: no alignment a PE file can have is larger.
constexpr std::uint8_t kZeros[0x10000] = {};

// The resource section's data starts on a boundary of this in the file, a
// multiple of any FileAlignment up to it. Wine maps a section's data from
// the file only where its file offset is a multiple of the host's page size
// (mmap takes nothing else) and otherwise reads it into private memory at
// load: the whole payload, before the program runs. On this boundary the
// payload is mapped, read from the file as it is touched, in pages the
// system can drop again. It costs at most 4095 bytes of zeros in the file.
constexpr std::uint64_t kMappedAlignment = 0x1000;

[[noreturn]] void NotPe32(const std::string& what) { throw PeError("not a PE32 image: " + what); }
[[noreturn]] void Damaged(const std::string& what) { throw PeError("PE image damaged: " + what); }
[[noreturn]] void CannotRewrite(const std::string& what) { throw PeError("cannot rewrite the PE image: " + what); }

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool Overlaps(std::uint64_t a_begin, std::uint64_t a_end, std::uint64_t b_begin, std::uint64_t b_end) {
  return a_begin < b_end && b_begin < a_end;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

namespace {

// The 16-bit one's-complement-style sum of bytes that start at an even
// offset of the file, as little-endian words, an odd last byte padded with
// zero. Since 2^16 leaves 1 modulo 0xffff, 32-bit words can be summed as
// they are and folded at the end.
std::uint16_t FoldedSum(std::span<const std::uint8_t> bytes) {
  std::uint64_t sum = 0;
  const std::uint8_t* p = bytes.data();
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    sum += ReadLE32(p + i);
  }
  for (; i < bytes.size(); i += 2) sum += std::uint32_t{p[i]} | (i + 1 < bytes.size() ? std::uint32_t{p[i + 1]} << 8 : 0);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// The PE checksum over a file given in pieces, one after the other.
class Checksum {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::uint32_t sum = FoldedSum(bytes);
    // At an odd offset every byte weighs 256 times more, which for a folded
    // sum is swapping its two bytes.
    if (length_ % 2 != 0) sum = ((sum & 0xff) << 8) | (sum >> 8);
    sum_ += sum;
    length_ += bytes.size();
  }
  // Zeros: they add nothing but length.
  void Skip(std::uint64_t count) { length_ += count; }
  std::uint32_t Value() const {
    std::uint64_t sum = sum_;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(length_);
  }

 private:
  std::uint64_t sum_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::uint32_t ComputeChecksum(std::span<const std::uint8_t> file, std::size_t checksum_offset) {
  const std::size_t field = std::min(checksum_offset, file.size());
  const std::size_t after = checksum_offset < file.size() ? std::min<std::size_t>(file.size() - checksum_offset, 4) : 0;
  Checksum checksum;
  checksum.Add(file.first(field));
  checksum.Skip(after);
  checksum.Add(file.subspan(field + after));
  return checksum.Value();
}

PeImage::PeImage(std::vector<std::uint8_t> file) : file_(std::move(file)) {
  if (file_.size() > kMaxImageSize) NotPe32("the file is larger than 4 GiB");
  ParseHeaders();
  ParseSections();
  ParseSymbolTable();
  ParseResources();
}

void PeImage::ParseHeaders() {
  const Reader r(file_, "the file");
  if (file_.size() < kDosLfanewOffset + 4 || r.U16(0, "MZ header") != kMzSignature) NotPe32("no MZ header");
  const std::uint32_t pe_offset = r.U32(kDosLfanewOffset, "MZ header");
  if (!r.Contains(pe_offset, 4 + kCoffHeaderSize)) {
    NotPe32("the PE header offset " + Hex(pe_offset) + " lies beyond the end of the file");
  }
  if (r.U32(pe_offset, "PE signature") != kPeSignature) NotPe32("no PE signature at offset " + Hex(pe_offset));
  coff_offset_ = pe_offset + 4;
  const std::uint16_t machine = r.U16(coff_offset_, "COFF header");
  if (machine != kMachineI386) NotPe32("machine type " + Hex(machine) + " is not i386 (0x14c)");
  const std::uint16_t optional_size = r.U16(coff_offset_ + kCoffSizeOfOptionalHeader, "COFF header");
  optional_offset_ = coff_offset_ + kCoffHeaderSize;
  if (optional_size < 2 || !r.Contains(optional_offset_, optional_size)) {
    Damaged("the optional header (" + std::to_string(optional_size) + " bytes at " + Hex(optional_offset_) +
            ") is missing or truncated");
  }
  const std::uint16_t magic = r.U16(optional_offset_, "optional header");
  if (magic == kMagicPe32Plus) NotPe32("it is a PE32+ (64-bit) image");
  if (magic != kMagicPe32) NotPe32("optional header magic " + Hex(magic) + " is not 0x10b");
  if (optional_size < kOptDataDirectories) {
    Damaged("the optional header has " + std::to_string(optional_size) + " bytes, fewer than a PE32 header's " +
            std::to_string(kOptDataDirectories));
  }

  const auto opt = [&](std::size_t field) { return r.U32(optional_offset_ + field, "optional header"); };
  section_alignment_ = opt(kOptSectionAlignment);
  file_alignment_ = opt(kOptFileAlignment);
  size_of_headers_ = opt(kOptSizeOfHeaders);
  size_of_initialized_data_ = opt(kOptSizeOfInitializedData);
  if (!IsPowerOfTwo(file_alignment_) || file_alignment_ > 0x10000) {
    Damaged("FileAlignment " + Hex(file_alignment_) + " is not a power of two up to 64 KiB");
  }
  if (!IsPowerOfTwo(section_alignment_) || section_alignment_ < file_alignment_) {
    Damaged("SectionAlignment " + Hex(section_alignment_) + " is not a power of two at least FileAlignment");
  }
  const std::uint32_t directory_count = opt(kOptNumberOfRvaAndSizes);
  const std::uint64_t directory_room = (optional_size - kOptDataDirectories) / 8;
  if (directory_count > directory_room) {
    Damaged("the optional header claims " + std::to_string(directory_count) + " data directories but has room for " +
            std::to_string(directory_room));
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(directory_count, kDataDirectorySlots); ++i) {
    const std::size_t at = optional_offset_ + kOptDataDirectories + 8 * i;
    directories_.push_back({r.U32(at, "data directory"), r.U32(at + 4, "data directory")});
  }

  const std::uint16_t section_count = r.U16(coff_offset_ + kCoffNumberOfSections, "COFF header");
  if (section_count == 0) Damaged("the image has no sections");
  if (section_count > kMaxSections) Damaged("the image claims " + std::to_string(section_count) + " sections");
  section_table_offset_ = optional_offset_ + optional_size;
  const std::uint64_t table_end = section_table_offset_ + kSectionHeaderSize * section_count;
  if (!r.Contains(section_table_offset_, table_end - section_table_offset_)) {
    Damaged("the section table (" + std::to_string(section_count) + " entries at " + Hex(section_table_offset_) +
            ") lies beyond the end of the file");
  }
  if (size_of_headers_ > file_.size()) {
    Damaged("SizeOfHeaders " + Hex(size_of_headers_) + " lies beyond the end of the file");
  }
  if (table_end > size_of_headers_) {
    Damaged("the section table ends at " + Hex(table_end) + ", past SizeOfHeaders " + Hex(size_of_headers_));
  }
  sections_.resize(section_count);
}

void PeImage::ParseSections() {
  const Reader r(file_, "the file");
  std::uint64_t next_free_rva = AlignUp(size_of_headers_, section_alignment_);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> raw_ranges;
  raw_end_ = size_of_headers_;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    Section& s = sections_[i];
    s.header_offset = section_table_offset_ + kSectionHeaderSize * i;
    for (std::size_t c = 0; c < 8; ++c) {
      const std::uint8_t ch = r.U8(s.header_offset + c, "section header");
      if (ch == 0) break;
      s.name.push_back(ch >= 0x20 && ch < 0x7f ? static_cast<char>(ch) : '?');
    }
    s.virtual_size = r.U32(s.header_offset + kSecVirtualSize, "section header");
    s.virtual_address = r.U32(s.header_offset + kSecVirtualAddress, "section header");
    s.raw_size = r.U32(s.header_offset + kSecSizeOfRawData, "section header");
    s.raw_pointer = r.U32(s.header_offset + kSecPointerToRawData, "section header");
    s.characteristics = r.U32(s.header_offset + kSecCharacteristics, "section header");

    const std::string which = "section " + std::to_string(i) + " " + Quoted(s.name);
    if (s.virtual_address % section_alignment_ != 0) {
      Damaged(which + " at RVA " + Hex(s.virtual_address) + " is not aligned to SectionAlignment");
    }
    // Windows maps sections in table order at ascending, non-overlapping
    // addresses; the rewrite relies on that order to know what follows what.
    if (s.virtual_address < next_free_rva) {
      Damaged(which + " at RVA " + Hex(s.virtual_address) + " overlaps the headers or the section before it");
    }
    next_free_rva = s.virtual_address + AlignUp(s.Extent(), section_alignment_);
    if (next_free_rva > kMaxImageSize) Damaged(which + " ends beyond 4 GiB");
    if (s.raw_size != 0) {
      if (!r.Contains(s.raw_pointer, s.raw_size)) {
        Damaged(which + ": its data (" + std::to_string(s.raw_size) + " bytes at " + Hex(s.raw_pointer) +
                ") lies beyond the end of the file");
      }
      if (s.raw_pointer < size_of_headers_) Damaged(which + ": its data at " + Hex(s.raw_pointer) + " overlaps the headers");
      raw_ranges.emplace_back(s.raw_pointer, std::uint64_t{s.raw_pointer} + s.raw_size);
      raw_end_ = std::max<std::uint64_t>(raw_end_, std::uint64_t{s.raw_pointer} + s.raw_size);
    }
  }
  std::sort(raw_ranges.begin(), raw_ranges.end());
  for (std::size_t i = 1; i < raw_ranges.size(); ++i) {
    if (raw_ranges[i].first < raw_ranges[i - 1].second) {
      Damaged("the data of two sections overlap in the file at " + Hex(raw_ranges[i].first));
    }
  }
  const std::uint32_t size_of_image = r.U32(optional_offset_ + kOptSizeOfImage, "optional header");
  if (size_of_image < next_free_rva) {
    Damaged("SizeOfImage " + Hex(size_of_image) + " is smaller than the sections need (" + Hex(next_free_rva) + ")");
  }
}

void PeImage::ParseSymbolTable() {
  const Reader r(file_, "the file");
  const std::uint32_t pointer = r.U32(coff_offset_ + kCoffPointerToSymbolTable, "COFF header");
  const std::uint32_t count = r.U32(coff_offset_ + kCoffNumberOfSymbols, "COFF header");
  std::uint64_t trailing = file_.size() - raw_end_;
  if (pointer != 0) {
    const std::uint64_t table = kSymbolRecordSize * count;
    if (!r.Contains(pointer, table)) {
      Damaged("the COFF symbol table (" + std::to_string(count) + " symbols at " + Hex(pointer) +
              ") lies beyond the end of the file");
    }
    // The string table always follows the symbols; its size counts its own
    // four bytes, and a smaller value means "no strings".
    const std::uint64_t strings_at = std::uint64_t{pointer} + table;
    if (!r.Contains(strings_at, 4)) Damaged("the COFF string table at " + Hex(strings_at) + " is cut off");
    const std::uint64_t strings = std::max<std::uint64_t>(4, r.U32(strings_at, "COFF string table"));
    if (!r.Contains(strings_at, strings)) {
      Damaged("the COFF string table (" + std::to_string(strings) + " bytes at " + Hex(strings_at) +
              ") lies beyond the end of the file");
    }
    symbols_offset_ = pointer;
    symbols_size_ = table + strings;
    symbols_trailing_ = pointer >= raw_end_;
    if (symbols_trailing_) trailing -= symbols_size_;
  }
  dropped_trailing_bytes_ = trailing;
  has_certificate_ = directories_.size() > kDirCertificate && directories_[kDirCertificate].size != 0;
}

void PeImage::ParseResources() {
  if (directories_.size() <= kDirResource) return;
  const DataDirectory& directory = directories_[kDirResource];
  if (directory.rva == 0 && directory.size == 0) return;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (s.virtual_address != directory.rva) continue;
    if (directory.size > s.Extent()) {
      Damaged("the resource directory (" + std::to_string(directory.size) + " bytes) is larger than its section " +
              Quoted(s.name));
    }
    // Bytes beyond SizeOfRawData are zeros in memory but absent from the file;
    // a tree reaching there is refused as lying outside the section.
    const std::uint64_t mapped = std::min<std::uint64_t>(s.raw_size, s.Extent());
    const auto bytes = Reader(file_, "the file").Bytes(s.raw_pointer, mapped, "resource section");
    tree_ = ResourceTree::Parse(bytes, s.virtual_address);
    resource_section_ = i;
    return;
  }
  if (const Section* holder = SectionAt(directory.rva)) {
    CannotRewrite("the resource directory at RVA " + Hex(directory.rva) + " does not start a section of its own (it lies in " +
                  Quoted(holder->name) + ")");
  }
  Damaged("the resource directory at RVA " + Hex(directory.rva) + " lies outside every section");
}

const PeImage::Section* PeImage::SectionAt(std::uint64_t rva) const {
  for (const Section& s : sections_) {
    if (rva >= s.virtual_address && rva < s.virtual_address + AlignUp(s.Extent(), section_alignment_)) return &s;
  }
  return nullptr;
}

// Everything from the resource section on changes its place (in memory, in
// the file, or both). That is only safe if nothing still points there.
void PeImage::CheckMovable(std::size_t first_moving) const {
  const Reader r(file_, "the file");
  const Section& last = sections_.back();
  const std::uint64_t move_begin = sections_[first_moving].virtual_address;
  const std::uint64_t move_end = last.virtual_address + AlignUp(last.Extent(), section_alignment_);
  const auto moving_section_name = [&](std::uint64_t rva) {
    const Section* s = SectionAt(rva);
    return Quoted(s != nullptr ? s->name : std::string("?"));
  };

  for (std::size_t i = first_moving + 1; i < sections_.size(); ++i) {
    // Code or data that is not discardable may be reached by relative
    // addresses no relocation records, so only discardable sections can move.
    if ((sections_[i].characteristics & kScnDiscardable) == 0) {
      CannotRewrite("section " + Quoted(sections_[i].name) +
                    " follows the resource section and is not discardable, so it cannot be moved");
    }
  }

  for (std::size_t d = 0; d < directories_.size(); ++d) {
    const DataDirectory& dir = directories_[d];
    if (d == kDirCertificate || (dir.rva == 0 && dir.size == 0)) continue;
    const std::uint64_t end = std::uint64_t{dir.rva} + std::max<std::uint32_t>(dir.size, 1);
    if (!Overlaps(dir.rva, end, move_begin, move_end)) continue;
    if (d == kDirResource) continue;
    const Section* holder = SectionAt(dir.rva);
    const bool in_follower = holder != nullptr && holder > &sections_[first_moving] &&
                             end <= holder->virtual_address + AlignUp(holder->Extent(), section_alignment_);
    if (d == kDirBaseRelocation && in_follower) continue;
    CannotRewrite("data directory " + std::to_string(d) + " points into section " + moving_section_name(dir.rva) +
                  ", which would move");
  }

  // Maps an RVA range to its bytes in the file, if it lies in some section's data.
  const auto bytes_of = [&](std::uint32_t rva, std::uint32_t size, const char* what) {
    const Section* s = SectionAt(rva);
    const std::uint64_t offset_in_section = s != nullptr ? rva - s->virtual_address : 0;
    if (s == nullptr || offset_in_section + size > std::min<std::uint64_t>(s->raw_size, s->Extent())) {
      Damaged(std::string(what) + " at RVA " + Hex(rva) + " (" + std::to_string(size) +
              " bytes) lies outside the sections' data");
    }
    return r.Bytes(std::uint64_t{s->raw_pointer} + offset_in_section, size, what);
  };

  if (directories_.size() > kDirBaseRelocation && directories_[kDirBaseRelocation].size != 0) {
    const DataDirectory& dir = directories_[kDirBaseRelocation];
    const Reader blocks(bytes_of(dir.rva, dir.size, "the base relocation directory"), "the base relocation directory");
    std::uint64_t at = 0;
    while (at < blocks.Size()) {
      if (blocks.Size() - at < 8) Damaged("the base relocation directory ends in a truncated block");
      const std::uint32_t page = blocks.U32(at, "base relocation block");
      const std::uint32_t block_size = blocks.U32(at + 4, "base relocation block");
      if (block_size < 8 || block_size % 2 != 0 || block_size > blocks.Size() - at) {
        Damaged("the base relocation block at RVA " + Hex(dir.rva + at) + " has a bad size " + Hex(block_size));
      }
      for (std::uint64_t e = at + 8; e < at + block_size; e += 2) {
        const std::uint16_t entry = blocks.U16(e, "base relocation");
        const unsigned type = entry >> 12;
        if (type == 0) continue;  // padding to a 4-byte block size
        const std::uint64_t width = (type == 1 || type == 2) ? 2 : (type == 10 ? 8 : 4);
        const std::uint64_t target = std::uint64_t{page} + (entry & 0xfff);
        if (Overlaps(target, target + width, move_begin, move_end)) {
          CannotRewrite("a base relocation at RVA " + Hex(target) + " points into section " +
                        moving_section_name(target) + ", which would move");
        }
      }
      at += block_size;
    }
  }

  if (directories_.size() > kDirDebug && directories_[kDirDebug].size != 0) {
    const DataDirectory& dir = directories_[kDirDebug];
    const Reader entries(bytes_of(dir.rva, dir.size, "the debug directory"), "the debug directory");
    for (std::uint64_t at = 0; at + kDebugDirectorySize <= entries.Size(); at += kDebugDirectorySize) {
      const std::uint32_t size = entries.U32(at + 16, "debug directory");
      const std::uint32_t rva = entries.U32(at + 20, "debug directory");
      const std::uint32_t pointer = entries.U32(at + 24, "debug directory");
      if (size == 0) continue;
      bool moves = rva != 0 && Overlaps(rva, std::uint64_t{rva} + size, move_begin, move_end);
      if (pointer != 0) {
        moves = moves || std::uint64_t{pointer} + size > raw_end_;  // in the trailing part Build drops
        for (std::size_t i = first_moving; i < sections_.size(); ++i) {
          const Section& s = sections_[i];
          moves = moves || Overlaps(pointer, std::uint64_t{pointer} + size, s.raw_pointer,
                                    std::uint64_t{s.raw_pointer} + s.raw_size);
        }
      }
      if (moves) {
        CannotRewrite("the debug directory refers to data at file offset " + Hex(pointer) + " (RVA " + Hex(rva) +
                      "), which would move");
      }
    }
  }
}

std::vector<Resource> PeImage::Resources() const { return tree_.List(); }

const ResourceTree::NameNode* PeImage::FindRcDataNode(std::string_view name) const {
  const ResourceTree::TypeNode* type = tree_.FindType(ResourceId::FromId(kRtRcData));
  if (type == nullptr) return nullptr;
  const std::u16string wanted = Utf16FromLatin1(name);
  const ResourceTree::NameNode* match = nullptr;
  std::size_t matches = 0;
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
void RequireOneLanguage(const ResourceTree::NameNode& node) {
  if (node.leaves.size() != 1) {
    throw PeError("RCDATA " + Quoted(node.id.ToString()) + " exists in " + std::to_string(node.leaves.size()) +
                  " languages; it is not clear which one is meant");
  }
}
}  // namespace

std::optional<std::vector<std::uint8_t>> PeImage::FindRcData(std::string_view name) const {
  const ResourceTree::NameNode* node = FindRcDataNode(name);
  if (node == nullptr) return std::nullopt;
  RequireOneLanguage(*node);
  return node->leaves.front().data;
}

std::vector<std::uint8_t> PeImage::RcData(std::string_view name) const {
  auto data = FindRcData(name);
  if (!data) throw PeError("the image has no RCDATA resource " + Quoted(std::string(name)));
  return std::move(*data);
}

void PeImage::SetRcData(std::string_view name, std::vector<std::uint8_t> data) {
  if (name.empty()) throw PeError("an RCDATA name must not be empty");
  if (name.front() == '#') {
    throw PeError("RCDATA name " + Quoted(std::string(name)) +
                  " starts with '#', which Windows reads as an integer id; it could not be found by name");
  }
  const ResourceId type = ResourceId::FromId(kRtRcData);
  if (const ResourceTree::NameNode* node = FindRcDataNode(name)) {
    RequireOneLanguage(*node);
    const ResourceTree::Leaf& old = node->leaves.front();
    ResourceTree::Leaf leaf{old.language, old.codepage, old.reserved, std::move(data)};
    const ResourceId stored = node->id;  // Put may reallocate the node
    tree_.Put(type, stored, std::move(leaf));
    return;
  }
  std::u16string upper = Utf16FromLatin1(name);
  for (char16_t& unit : upper) unit = UpcaseUnit(unit);
  ResourceTree::Leaf leaf;
  leaf.language = tree_.PredominantLanguage();
  leaf.data = std::move(data);
  tree_.Put(type, ResourceId::FromName(std::move(upper)), std::move(leaf));
}

std::optional<std::vector<std::uint8_t>> PeImage::FindResource(const ResourceId& type, const ResourceId& name,
                                                                std::uint16_t language) const {
  const ResourceTree::TypeNode* node = tree_.FindType(type);
  if (node == nullptr) return std::nullopt;
  for (const ResourceTree::NameNode& named : node->names) {
    if (!(named.id == name)) continue;
    for (const ResourceTree::Leaf& leaf : named.leaves)
      if (leaf.language == language) return leaf.data;
  }
  return std::nullopt;
}

void PeImage::SetResource(const ResourceId& type, const ResourceId& name, std::uint16_t language,
                          std::vector<std::uint8_t> data, std::uint32_t codepage) {
  ResourceTree::Leaf leaf{language, codepage, 0, std::move(data)};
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

std::size_t PeImage::RemoveResources(const ResourceId& type) {
  std::vector<std::pair<ResourceId, std::uint16_t>> doomed;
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
  const ResourceId stored = node->id;
  const std::uint16_t language = node->leaves.front().language;
  return tree_.Erase(ResourceId::FromId(kRtRcData), stored, language);
}

std::uint64_t PeImage::FixedEnd(std::size_t first_moving) const {
  std::uint64_t fixed_end = size_of_headers_;
  for (std::size_t i = 0; i < first_moving; ++i) {
    if (sections_[i].raw_size != 0) {
      fixed_end = std::max<std::uint64_t>(fixed_end, std::uint64_t{sections_[i].raw_pointer} + sections_[i].raw_size);
    }
  }
  return AlignUp(fixed_end, file_alignment_);
}

std::uint64_t PeImage::ResourceSectionFileOffset(std::uint64_t fixed_end) const {
  return AlignUp(fixed_end, std::max<std::uint64_t>(file_alignment_, kMappedAlignment));
}

std::optional<std::uint64_t> PeImage::RcDataFileOffset(std::string_view name) const {
  const ResourceTree::NameNode* node = FindRcDataNode(name);
  if (node == nullptr) return std::nullopt;
  RequireOneLanguage(*node);
  // The resource section's contents start after the fixed part, on a mapping boundary (see BuildPieces).
  const std::uint64_t section_at = ResourceSectionFileOffset(FixedEnd(resource_section_.value_or(sections_.size())));
  for (const ResourceTree::Layout::Piece& piece : tree_.LayOut(0).data) {
    if (piece.leaf == &node->leaves.front()) return section_at + piece.offset;
  }
  return std::nullopt;
}

ImagePieces PeImage::BuildPieces() const {
  const bool have_section = resource_section_.has_value();
  const bool create_section = !have_section && !tree_.Empty();
  const std::size_t count = sections_.size();
  const std::size_t first_moving = have_section ? *resource_section_ : count;

  if (have_section) CheckMovable(first_moving);
  if (create_section) {
    if (directories_.size() <= kDirResource) CannotRewrite("the optional header has no resource data directory entry");
    const std::uint64_t table_end = section_table_offset_ + kSectionHeaderSize * count;
    std::uint64_t first_data = size_of_headers_;
    for (const Section& s : sections_) {
      if (s.raw_size != 0) first_data = std::min<std::uint64_t>(first_data, s.raw_pointer);
    }
    const bool room = count < kMaxSections && table_end + kSectionHeaderSize <= first_data &&
                      table_end + kSectionHeaderSize <= sections_.front().virtual_address &&
                      std::all_of(file_.begin() + static_cast<std::ptrdiff_t>(table_end),
                                  file_.begin() + static_cast<std::ptrdiff_t>(table_end + kSectionHeaderSize),
                                  [](std::uint8_t b) { return b == 0; });
    if (!room) CannotRewrite("there is no room in the headers for a resource section header");
  }

  // What stays: the headers and every section before the resource section.
  const std::uint64_t fixed_end = FixedEnd(first_moving);
  ImagePieces result;
  result.storage.reserve(2);  // the headers and the resource directory; `out` stays where it is
  result.storage.emplace_back(static_cast<std::size_t>(fixed_end), 0);
  std::vector<std::uint8_t>& out = result.storage.back();
  std::copy_n(file_.begin(), static_cast<std::size_t>(std::min(fixed_end, raw_end_)), out.begin());
  for (std::size_t i = first_moving; i < count; ++i) {
    // Data of a moving section stored before a fixed one (an unusual file
    // order) is left as zeros rather than as a stale copy.
    const Section& s = sections_[i];
    if (s.raw_size != 0 && s.raw_pointer < fixed_end) {
      const std::uint64_t end = std::min<std::uint64_t>(fixed_end, std::uint64_t{s.raw_pointer} + s.raw_size);
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(s.raw_pointer),
                out.begin() + static_cast<std::ptrdiff_t>(end), 0);
    }
  }
  if (symbols_size_ != 0 && !symbols_trailing_) {
    bool hit = symbols_offset_ + symbols_size_ > fixed_end;
    for (std::size_t i = first_moving; i < count; ++i) {
      const Section& s = sections_[i];
      hit = hit || Overlaps(symbols_offset_, symbols_offset_ + symbols_size_, s.raw_pointer,
                            std::uint64_t{s.raw_pointer} + s.raw_size);
    }
    if (hit) CannotRewrite("the COFF symbol table lies inside section data that would move");
  }

  // Everything after the fixed part is handed on as it lies, never copied.
  std::uint64_t size = out.size();
  result.pieces.push_back(out);
  const auto zeros = [&](std::uint64_t left) {
    for (; left > 0; left -= std::min<std::uint64_t>(left, sizeof kZeros)) {
      result.pieces.push_back(std::span<const std::uint8_t>(
          kZeros, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof kZeros))));
    }
  };
  const auto append = [&](std::span<const std::uint8_t> bytes, std::uint64_t padded_size) {
    const std::size_t at = static_cast<std::size_t>(size);
    if (!bytes.empty()) result.pieces.push_back(bytes);
    zeros(padded_size - bytes.size());
    size += padded_size;
    return at;
  };
  const auto put32 = [&out](std::size_t at, std::uint32_t value) { detail::Put32(out, at, value); };
  const auto put16 = [&out](std::size_t at, std::uint16_t value) { detail::Put16(out, at, value); };
  const auto put_directory = [&](std::size_t index, std::uint32_t rva, std::uint32_t directory_size) {
    const std::size_t at = optional_offset_ + kOptDataDirectories + 8 * index;
    put32(at, rva);
    put32(at + 4, directory_size);
  };

  std::uint64_t next_rva = 0;
  if (have_section || create_section) {
    const Section& last = sections_.back();
    const std::uint64_t rva = have_section ? sections_[first_moving].virtual_address
                                           : last.virtual_address + AlignUp(last.Extent(), section_alignment_);
    if (rva > kMaxImageSize) CannotRewrite("no address space is left for a resource section");
    ResourceTree::Layout content = tree_.LayOut(static_cast<std::uint32_t>(rva));
    const std::uint64_t raw_size = AlignUp(content.size, file_alignment_);
    const std::uint64_t mapped_at = ResourceSectionFileOffset(size);
    if (mapped_at + raw_size > kMaxImageSize) CannotRewrite("the image would be larger than 4 GiB");
    append({}, mapped_at - size);
    const std::size_t raw_pointer = static_cast<std::size_t>(size);
    result.storage.push_back(std::move(content.head));
    std::uint64_t placed = result.storage.back().size();
    append(result.storage.back(), placed);
    for (const ResourceTree::Layout::Piece& piece : content.data) {
      append({}, piece.offset - placed);
      append(piece.bytes, piece.bytes.size());
      placed = piece.offset + piece.bytes.size();
    }
    append({}, raw_size - placed);
    next_rva = rva + AlignUp(content.size, section_alignment_);

    std::size_t header = first_moving < count ? sections_[first_moving].header_offset
                                              : section_table_offset_ + kSectionHeaderSize * count;
    std::uint32_t characteristics = 0;
    std::uint32_t old_raw_size = 0;
    if (create_section) {
      static constexpr std::uint8_t kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
      detail::PutBytes(out, header, kName);
      characteristics = kScnInitializedData | kScnMemRead;
      put32(header + kSecCharacteristics, characteristics);
      put16(coff_offset_ + kCoffNumberOfSections, static_cast<std::uint16_t>(count + 1));
    } else {
      characteristics = sections_[first_moving].characteristics;
      old_raw_size = sections_[first_moving].raw_size;
    }
    put32(header + kSecVirtualSize, static_cast<std::uint32_t>(content.size));
    put32(header + kSecVirtualAddress, static_cast<std::uint32_t>(rva));
    put32(header + kSecSizeOfRawData, static_cast<std::uint32_t>(raw_size));
    put32(header + kSecPointerToRawData, static_cast<std::uint32_t>(raw_pointer));
    put_directory(kDirResource, static_cast<std::uint32_t>(rva), static_cast<std::uint32_t>(content.size));

    // Linkers differ in how they count this field, so it is adjusted by the
    // change rather than recomputed.
    if ((characteristics & kScnInitializedData) != 0) {
      const std::int64_t adjusted =
          std::int64_t{size_of_initialized_data_} - std::int64_t{old_raw_size} + static_cast<std::int64_t>(raw_size);
      put32(optional_offset_ + kOptSizeOfInitializedData,
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(adjusted, 0, kMaxImageSize)));
    }
  }

  for (std::size_t i = first_moving + 1; i < count; ++i) {
    const Section& s = sections_[i];
    const std::uint64_t delta = next_rva - s.virtual_address;  // modular: sections may move down
    std::uint32_t raw_pointer = s.raw_pointer;
    if (s.raw_size != 0) {
      const auto bytes = std::span<const std::uint8_t>(file_).subspan(s.raw_pointer, s.raw_size);
      if (size + AlignUp(s.raw_size, file_alignment_) > kMaxImageSize) CannotRewrite("the image would be larger than 4 GiB");
      raw_pointer = static_cast<std::uint32_t>(append(bytes, AlignUp(s.raw_size, file_alignment_)));
    }
    put32(s.header_offset + kSecVirtualAddress, static_cast<std::uint32_t>(next_rva));
    put32(s.header_offset + kSecPointerToRawData, raw_pointer);
    if (directories_.size() > kDirBaseRelocation) {
      const DataDirectory& relocs = directories_[kDirBaseRelocation];
      if (relocs.size != 0 && SectionAt(relocs.rva) == &s) {
        put_directory(kDirBaseRelocation, static_cast<std::uint32_t>(relocs.rva + delta), relocs.size);
      }
    }
    next_rva += AlignUp(s.Extent(), section_alignment_);
    if (next_rva > kMaxImageSize) CannotRewrite("the image would need more than 4 GiB of address space");
  }
  if (have_section || create_section) put32(optional_offset_ + kOptSizeOfImage, static_cast<std::uint32_t>(next_rva));

  if (symbols_size_ != 0 && symbols_trailing_) {
    const auto bytes = std::span<const std::uint8_t>(file_).subspan(static_cast<std::size_t>(symbols_offset_),
                                                                    static_cast<std::size_t>(symbols_size_));
    if (size + bytes.size() > kMaxImageSize) CannotRewrite("the image would be larger than 4 GiB");
    put32(coff_offset_ + kCoffPointerToSymbolTable, static_cast<std::uint32_t>(append(bytes, bytes.size())));
  }
  if (directories_.size() > kDirCertificate) put_directory(kDirCertificate, 0, 0);

  const std::size_t checksum_at = optional_offset_ + kOptCheckSum;
  put32(checksum_at, 0);
  Checksum checksum;
  for (const auto& piece : result.pieces) checksum.Add(piece);
  put32(checksum_at, checksum.Value());
  return result;
}

std::vector<std::uint8_t> PeImage::Build() const {
  const ImagePieces pieces = BuildPieces();
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(pieces.Size()));
  for (const auto& piece : pieces.pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

std::uint64_t ImagePieces::Size() const {
  std::uint64_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  return size;
}

}  // namespace sfx::pe
