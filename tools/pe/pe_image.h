// Reading a PE32 (i386) image and rewriting its resource section with changed resources.
//
// Contract
// --------
// Input: the bytes of a PE32 image (machine i386, optional header magic 0x10b).
// The constructor validates the headers, the section table and the whole
// resource tree; anything else (PE32+, other machines, not a PE file) or any
// damage (truncation, sections outside the file, overlapping sections, a
// SizeOfImage too small, absurd counts, a damaged resource tree) raises
// PeError with a one-line message. Every read is bounds-checked; no input
// makes this code read outside the buffer.
//
// Build() returns the rewritten file. It:
//  - rebuilds the whole resource section from the tree (directory tables,
//    name strings, data entries, data on 8-byte boundaries), so every resource
//    not changed through this class (icons, group icons, manifest, other
//    RCDATA, version info ...) keeps its bytes, language and codepage;
//  - keeps the resource section at its address and moves the sections behind
//    it (the linker puts .reloc and any debug sections there) up or down to
//    follow it, updating their section headers and the base-relocation data
//    directory entry; their contents are copied unchanged. Only discardable
//    sections can move in this way, and only if no relocation, no data
//    directory other than the base-relocation one and no debug directory
//    entry points into what moves; otherwise Build refuses with PeError;
//  - creates a ".rsrc" section behind the last one if the image had no
//    resources, provided there is room for one more section header before the
//    first section's data; otherwise it refuses;
//  - starts the resource section's data in the file on a 4 KiB boundary (or
//    FileAlignment, if larger), so that loaders map it from the file instead
//    of reading it in at load; the gap before it is zeros;
//  - updates the section header (VirtualSize, SizeOfRawData rounded to
//    FileAlignment), SizeOfImage, SizeOfInitializedData, the resource data
//    directory entry and the PE checksum;
//  - keeps the COFF symbol table and its string table (section names longer
//    than 8 characters, e.g. "/4" for .eh_frame, live there), moved to follow
//    the last section;
//  - drops everything else behind the last section: an Authenticode
//    signature (it no longer matches the file; its data directory entry is
//    cleared) and any appended overlay.
// All other bytes (headers, every section before the resource section, time
// stamps) stay as they were. Equal input and equal changes give equal output.
//
// Names: resource names are UTF-16 in the image; this interface takes and
// gives them as Latin-1 (one byte per character, ASCII included). RCDATA
// lookups ignore case the way Windows does. A name added by SetRcData is
// stored upper-cased, as resource compilers store names, because the Windows
// loader upper-cases the name it is asked for and then compares exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pe/pe_error.h"
#include "tools/pe/resource_tree.h"

namespace sfx::pe {

// The PE checksum: the 16-bit one's-complement-style sum (carries folded back
// in) over the file taken as little-endian words, an odd last byte padded with
// zero, the four bytes at `checksumOffset` counted as zero, plus the file length.
uint32_t ComputeChecksum(std::span<const uint8_t> file, size_t checksumOffset);

// The same sum over a file given in pieces, one after the other, which may
// be summed apart (on other threads) and added in file order.
class PeChecksum {
 public:
  void Add(std::span<const uint8_t> bytes);
  // Zeros: they add nothing but length.
  void Skip(uint64_t count) { length_ += count; }
  // A piece of `length` bytes whose own Sum() (summed from its start, as if
  // it started the file) is `sum`.
  void AddSum(uint16_t sum, uint64_t length);
  // The folded sum so far, and the bytes it covers.
  uint16_t Sum() const;
  uint64_t Length() const { return length_; }
  // The checksum of a file of these bytes whose checksum field is zero.
  uint32_t Value() const { return uint32_t{Sum()} + static_cast<uint32_t>(length_); }

 private:
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
};

// The rewritten image as pieces in file order: written one after the other
// they give Build()'s bytes. The pieces point into `storage` and into the
// PeImage that built them, which must outlive them unchanged.
struct ImagePieces {
  std::vector<std::span<const uint8_t>> pieces;
  std::vector<std::vector<uint8_t>> storage;  // the headers and the resource directory
  uint64_t Size() const;
};

class PeImage {
 public:
  // Parses and validates; throws PeError (see above).
  explicit PeImage(std::vector<uint8_t> file);

  // Every resource (all types, names, languages) in the order the rewritten
  // section will hold them.
  std::vector<Resource> Resources() const;
  const ResourceTree& Tree() const { return tree_; }

  // The data of the RCDATA resource `name`, compared without regard to case;
  // nullopt if there is none. Throws PeError if the name exists in more than
  // one language or matches more than one name differing only in case.
  std::optional<std::vector<uint8_t>> FindRcData(std::string_view name) const;
  // As FindRcData, but a missing resource is a PeError.
  std::vector<uint8_t> RcData(std::string_view name) const;
  // As FindRcData and RcData, the data where this image holds it, without a
  // copy: valid until the resource is changed or the image goes.
  std::optional<std::span<const uint8_t>> FindRcDataBytes(std::string_view name) const;
  std::span<const uint8_t> RcDataBytes(std::string_view name) const;

  // Replaces the data of RCDATA `name` (keeping its stored name, language and
  // codepage) or adds it, upper-cased, in the language most of the image's
  // resources use (0 if it has none) with codepage 0. Names starting with '#'
  // are refused: Windows reads "#123" as the integer id 123.
  void SetRcData(std::string_view name, std::vector<uint8_t> data);
  // Where the data of RCDATA `name` will start in the file Build gives:
  // the place depends on what comes before that data, not on its size, so a
  // writer can put the data there before it is complete. nullopt if there is
  // no such resource; PeError as FindRcData.
  std::optional<uint64_t> RcDataFileOffset(std::string_view name) const;
  // As SetRcData, for data of `size` bytes that the caller puts into the file
  // itself, at RcDataFileOffset(name) (an even offset), whose PeChecksum
  // Sum() is `sum`: Build and BuildPieces give zeros in its place and the
  // checksum of the file with the data in it. FindRcData then gives no bytes.
  void SetRcDataApart(std::string_view name, uint32_t size, uint16_t sum);
  // Removes RCDATA `name`; false if there was none.
  bool RemoveRcData(std::string_view name);

  // Any resource by type, name and language, compared exactly (ids by
  // number, names by their stored code units).
  std::optional<std::vector<uint8_t>> FindResource(const ResourceId& type, const ResourceId& name,
                                                   uint16_t language) const;
  // Replaces the data of that resource (keeping its codepage) or adds it with `codepage`.
  void SetResource(const ResourceId& type, const ResourceId& name, uint16_t language, std::vector<uint8_t> data,
                   uint32_t codepage = 0);
  // Removes every resource of `type`, all names and languages; returns how many.
  size_t RemoveResources(const ResourceId& type);
  // The language a resource added to this image should get: the one most of
  // its resources use, 0 if it has none.
  uint16_t ResourceLanguage() const { return tree_.PredominantLanguage(); }

  // The rewritten image (see above). Does not change this object.
  std::vector<uint8_t> Build() const;
  // The same without copying what it carries over: the resources' data and
  // the sections that follow are handed on where they lie.
  ImagePieces BuildPieces() const;

  // The DOS header's second reserved field (e_res2: 20 bytes at file offset
  // 0x28), which loaders ignore; Build writes what SetDosReserved put there.
  static constexpr size_t kDosReservedOffset = 0x28;
  static constexpr size_t kDosReservedSize = 20;
  std::span<const uint8_t, kDosReservedSize> DosReserved() const {
    return std::span<const uint8_t, kDosReservedSize>(file_.data() + kDosReservedOffset, kDosReservedSize);
  }
  void SetDosReserved(std::span<const uint8_t, kDosReservedSize> bytes);

  bool HasResourceSection() const { return resourceSection_.has_value(); }
  // True if the image carries a certificate table (an Authenticode signature),
  // which Build drops.
  bool HasCertificate() const { return hasCertificate_; }
  // Bytes behind the last section that Build drops (signature, appended data);
  // the COFF symbol and string tables are not among them, they are kept.
  uint64_t DroppedTrailingBytes() const { return droppedTrailingBytes_; }

 private:
  struct Section {
    size_t headerOffset = 0;  // of its 40-byte entry in the section table
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
    std::string name;  // the 8-byte field as text, for messages
    // The loader maps VirtualSize bytes, or SizeOfRawData when VirtualSize is 0.
    uint64_t Extent() const { return virtualSize != 0 ? virtualSize : rawSize; }
  };
  struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
  };

  void ParseHeaders();
  void ParseSections();
  void ParseResources();
  void ParseSymbolTable();
  const ResourceTree::NameNode* FindRcDataNode(std::string_view name) const;
  // SetRcData's work: the leaf under `name`, in the language and codepage of the one it replaces.
  void PutRcData(std::string_view name, ResourceTree::Leaf leaf);
  const Section* SectionAt(uint64_t rva) const;
  void CheckMovable(size_t firstMoving) const;
  // CheckMovable's steps: nothing may point into what moves, the sections
  // from `first` on, [begin, end) in RVAs.
  struct MovingRange {
    size_t first = 0;
    uint64_t begin = 0, end = 0;
  };
  void CheckDirectoriesStay(const MovingRange& moving) const;
  void CheckRelocationsStay(const MovingRange& moving) const;
  void CheckDebugDataStays(const MovingRange& moving) const;
  // The file's bytes of `size` at `rva`, which must lie in a section's data; `what` names them in failures.
  std::span<const uint8_t> SectionBytes(uint32_t rva, uint32_t size, const char* what) const;
  // The name of the section holding rva, quoted ('?' for none), for messages.
  std::string SectionNameAt(uint64_t rva) const;
  // The end in the file of what Build keeps in place: the headers and the
  // sections before the first that moves.
  uint64_t FixedEnd(size_t firstMoving) const;
  // Where the resource section's data starts, given the end of what comes before it.
  uint64_t ResourceSectionFileOffset(uint64_t fixedEnd) const;

  // The steps of BuildPieces, in the order it takes them. Rewrite holds the
  // file as it grows; a step that finds what it cannot rewrite throws PeError.
  struct Rewrite;
  // Where the resource section went: its RVA and file offset, its size
  // (VirtualSize) and its data's size rounded to FileAlignment.
  struct PlacedSection {
    uint64_t rva = 0;
    size_t fileOffset = 0;
    uint64_t size = 0;
    uint64_t rawSize = 0;
  };
  // A new resource section needs a data directory entry for it and room for
  // one more zeroed section header before the first section's data.
  void CheckRoomForSectionHeader() const;
  // Starts the file with the headers and the sections before `firstMoving`,
  // up to `fixedEnd`; moving sections' data stored there becomes zeros.
  void KeepFixedPart(Rewrite& rewrite, uint64_t fixedEnd, size_t firstMoving) const;
  // A COFF symbol table that is not behind all section data must lie in what stays.
  void CheckSymbolsStayPut(uint64_t fixedEnd, size_t firstMoving) const;
  // Appends the rebuilt resource section on its mapping boundary: at the
  // section's old address, or behind the last section when it is created.
  PlacedSection AppendResourceSection(Rewrite& rewrite, size_t firstMoving, bool createSection) const;
  // Its section header (written afresh when created), the resource data
  // directory entry and SizeOfInitializedData.
  void PatchResourceSectionHeader(Rewrite& rewrite, size_t firstMoving, bool createSection,
                                  const PlacedSection& placed) const;
  // Appends the sections behind the resource section at their new places from
  // `nextRva` on, with their headers and the base-relocation directory entry;
  // returns the RVA behind the last, the new SizeOfImage.
  uint64_t MoveFollowingSections(Rewrite& rewrite, size_t firstMoving, uint64_t nextRva) const;
  // Appends the COFF symbol and string tables that lay behind the sections, and points the header at them.
  void AppendSymbolTable(Rewrite& rewrite) const;
  // The PE checksum over the whole rewritten file, with its own field as zero.
  void PatchChecksum(Rewrite& rewrite) const;

  std::vector<uint8_t> file_;
  size_t coffOffset_ = 0;
  size_t optionalOffset_ = 0;
  size_t sectionTableOffset_ = 0;
  uint32_t fileAlignment_ = 0;
  uint32_t sectionAlignment_ = 0;
  uint32_t sizeOfHeaders_ = 0;
  uint32_t sizeOfInitializedData_ = 0;
  std::vector<DataDirectory> directories_;
  std::vector<Section> sections_;  // in table order, which is address order
  std::optional<size_t> resourceSection_;
  uint64_t rawEnd_ = 0;  // end of the headers and all section data
  // The COFF symbol table with its string table, if it lies behind rawEnd_.
  uint64_t symbolsOffset_ = 0;
  uint64_t symbolsSize_ = 0;
  bool symbolsTrailing_ = false;
  bool hasCertificate_ = false;
  uint64_t droppedTrailingBytes_ = 0;
  ResourceTree tree_;
};

}  // namespace sfx::pe
