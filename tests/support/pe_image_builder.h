// PE32 images built and read by the tests' own code, independently of
// tools/pe: what the library writes is checked by code that does not share
// its reading logic.
//
// The builder lays out DOS and PE headers, .text, .data, optionally .rsrc, an
// optional code section after it, .reloc, an optional discardable section,
// COFF symbols, a certificate table and an overlay. Its resource writer lays
// the tree out depth first with 4-byte data alignment and does not sort (it
// only puts named entries first, as the format demands), unlike the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace sfx::test::pe {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- byte access
// Little-endian, checked against the buffer's end (std::out_of_range).

std::uint16_t Get16(const Bytes& b, std::size_t at);
std::uint32_t Get32(const Bytes& b, std::size_t at);
void Set16(Bytes& b, std::size_t at, std::uint16_t v);
void Set32(Bytes& b, std::size_t at, std::uint32_t v);
void Append(Bytes& b, const Bytes& more);
void PadTo(Bytes& b, std::size_t size);
std::uint32_t Align(std::uint32_t v, std::uint32_t a);
Bytes Text(const std::string& s);
// Bytes that differ from one seed to the next and along the buffer.
Bytes Pattern(std::size_t size, std::uint8_t seed);

// ---------------------------------------------------------------- the header walker

// Where the fixed headers are in any image.
struct Layout {
  std::size_t coff;
  std::size_t opt;
  std::size_t table;
  std::uint16_t sections;
};
Layout Locate(const Bytes& b);

// Offsets of optional-header fields.
constexpr std::size_t kOptSizeOfInitializedData = 8;
constexpr std::size_t kOptSizeOfImage = 56;
constexpr std::size_t kOptSizeOfHeaders = 60;
constexpr std::size_t kOptCheckSum = 64;
std::uint32_t Opt32(const Bytes& b, std::size_t field);
std::size_t ChecksumOffset(const Bytes& b);
// Data directory `index`: its address and size.
std::pair<std::uint32_t, std::uint32_t> DataDir(const Bytes& b, int index);

struct SectionRow {
  std::string name;
  std::uint32_t vsize, va, raw_size, raw_ptr, chars;
  std::size_t header;
};
std::vector<SectionRow> Sections(const Bytes& b);
// Throws std::runtime_error when there is no section of that name.
const SectionRow& Named(const std::vector<SectionRow>& rows, const std::string& name);
Bytes RawData(const Bytes& b, const SectionRow& s);
// The bytes the loader maps for a section (VirtualSize of them), from the file.
Bytes MappedData(const Bytes& b, const SectionRow& s);

// The checksum as a plain sum folded once at the end; the end-around carry
// makes this equal to folding after every word, which is what the library does.
std::uint32_t ReferenceChecksum(const Bytes& file);

// ---------------------------------------------------------------- resources
// As the tests describe them: keys as "#n" for ids, text for names.

struct Res {
  std::string type;
  std::string name;
  std::uint16_t language;
  std::uint32_t codepage;
  Bytes data;
  friend bool operator==(const Res&, const Res&) = default;
};
std::ostream& operator<<(std::ostream& os, const Res& r);
bool IsId(const std::string& key);
std::uint16_t IdOf(const std::string& key);

// Upper-casing as Windows does for the letters these tests use (ASCII, Latin-1).
std::string Upper(std::string s);
// Windows' order of the keys of one directory: names (upper-cased) first, then ids.
bool KeyLess(const std::string& a, const std::string& b);
std::vector<Res> SortedLikeWindows(std::vector<Res> list);

// ---------------------------------------------------------------- the builder

struct TreeOffsets {  // section-relative
  std::vector<std::uint32_t> type_dirs, name_dirs, data_entries, strings;
};

Bytes WriteResourceSection(const std::vector<Res>& resources, std::uint32_t rva, TreeOffsets& offsets);

// In a deliberately unsorted order; four resources share language 1033, so
// that is the language of added ones, and TFORM1 differs from it.
std::vector<Res> DefaultResources();

struct Shape {
  std::vector<Res> resources = DefaultResources();
  bool resource_section = true;
  bool code_after_resources = false;   // a non-discardable section between .rsrc and .reloc
  bool debug_after_reloc = false;      // a discardable section behind .reloc
  bool reloc_into_resources = false;   // a relocation that targets .rsrc
  bool symbols = false;                // COFF symbols and strings behind the sections
  bool certificate = false;            // an Authenticode-style certificate table at the end
  Bytes overlay;                       // appended at the very end
  std::uint32_t size_of_headers = 0x400;
};

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

struct Built {
  Bytes image;
  std::uint32_t rsrc_file = 0;   // file offset of .rsrc data
  std::uint32_t rsrc_va = 0;
  TreeOffsets tree;
  std::uint32_t symbols_at = 0;  // file offset of the symbol table
  std::uint32_t strings_at = 0;  // file offset of the string table
  std::uint32_t symbols_end = 0;
  std::uint32_t sections_end = 0;
};

Built BuildImage(const Shape& shape);

}  // namespace sfx::test::pe
