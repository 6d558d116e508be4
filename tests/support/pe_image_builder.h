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

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- byte access
// Little-endian, checked against the buffer's end (std::out_of_range).

uint16_t Get16(const Bytes& b, size_t at);
uint32_t Get32(const Bytes& b, size_t at);
void Set16(Bytes& b, size_t at, uint16_t v);
void Set32(Bytes& b, size_t at, uint32_t v);
void Append(Bytes& b, const Bytes& more);
void PadTo(Bytes& b, size_t size);
uint32_t Align(uint32_t v, uint32_t a);
Bytes Text(const std::string& s);
// Bytes that differ from one seed to the next and along the buffer.
Bytes Pattern(size_t size, uint8_t seed);

// ---------------------------------------------------------------- the header walker

// Where the fixed headers are in any image.
struct Layout {
  size_t coff;
  size_t opt;
  size_t table;
  uint16_t sections;
};
Layout Locate(const Bytes& b);

// Offsets of optional-header fields.
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
uint32_t Opt32(const Bytes& b, size_t field);
size_t ChecksumOffset(const Bytes& b);
// Data directory `index`: its address and size.
std::pair<uint32_t, uint32_t> DataDir(const Bytes& b, int index);

struct SectionRow {
  std::string name;
  uint32_t vsize, va, rawSize, rawPtr, chars;
  size_t header;
};
std::vector<SectionRow> Sections(const Bytes& b);
// Throws std::runtime_error when there is no section of that name.
const SectionRow& Named(const std::vector<SectionRow>& rows, const std::string& name);
Bytes RawData(const Bytes& b, const SectionRow& s);
// The bytes the loader maps for a section (VirtualSize of them), from the file.
Bytes MappedData(const Bytes& b, const SectionRow& s);

// The checksum as a plain sum folded once at the end; the end-around carry
// makes this equal to folding after every word, which is what the library does.
uint32_t ReferenceChecksum(const Bytes& file);

// ---------------------------------------------------------------- resources
// As the tests describe them: keys as "#n" for ids, text for names.

struct Res {
  std::string type;
  std::string name;
  uint16_t language;
  uint32_t codepage;
  Bytes data;
  friend bool operator==(const Res&, const Res&) = default;
};
std::ostream& operator<<(std::ostream& os, const Res& r);
bool IsId(const std::string& key);
uint16_t IdOf(const std::string& key);

// Upper-casing as Windows does for the letters these tests use (ASCII, Latin-1).
std::string Upper(std::string s);
// Windows' order of the keys of one directory: names (upper-cased) first, then ids.
bool KeyLess(const std::string& a, const std::string& b);
std::vector<Res> SortedLikeWindows(std::vector<Res> list);

// ---------------------------------------------------------------- the builder

struct TreeOffsets {  // section-relative
  std::vector<uint32_t> typeDirs, nameDirs, dataEntries, strings;
};

Bytes WriteResourceSection(const std::vector<Res>& resources, uint32_t rva, TreeOffsets& offsets);

// In a deliberately unsorted order; four resources share language 1033, so
// that is the language of added ones, and TFORM1 differs from it.
std::vector<Res> DefaultResources();

struct Shape {
  std::vector<Res> resources = DefaultResources();
  bool resourceSection = true;
  bool codeAfterResources = false;     // a non-discardable section between .rsrc and .reloc
  bool debugAfterReloc = false;        // a discardable section behind .reloc
  bool relocIntoResources = false;     // a relocation that targets .rsrc
  bool symbols = false;                // COFF symbols and strings behind the sections
  bool certificate = false;            // an Authenticode-style certificate table at the end
  Bytes overlay;                       // appended at the very end
  uint32_t sizeOfHeaders = 0x400;
};

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;

struct Built {
  Bytes image;
  uint32_t rsrcFile = 0;  // file offset of .rsrc data
  uint32_t rsrcVa = 0;
  TreeOffsets tree;
  uint32_t symbolsAt = 0;  // file offset of the symbol table
  uint32_t stringsAt = 0;  // file offset of the string table
  uint32_t symbolsEnd = 0;
  uint32_t sectionsEnd = 0;
};

Built BuildImage(const Shape& shape);

}  // namespace sfx::test::pe
