// The resource tree of a PE image (types, names, languages, data) and its binary form in a .rsrc section.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pe/pe_error.h"

namespace sfx::pe {

// Resource types this tool deals with by number.
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtString = 6;
inline constexpr uint16_t kRtRcData = 10;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kRtManifest = 24;

// A type, name or language key: a 16-bit integer id or a UTF-16 name.
// Names are kept as the image stores them (UTF-16 code units), so that a
// name outside Latin-1 survives a rewrite unchanged.
class ResourceId {
 public:
  ResourceId() = default;
  static ResourceId FromId(uint16_t id);
  // Throws PeError for an empty name or one longer than the 65,535 code units a name string can hold.
  static ResourceId FromName(std::u16string name);

  bool IsName() const { return isName_; }
  uint16_t Id() const { return id_; }                   // 0 for a name
  const std::u16string& Name() const { return name_; }  // empty for an id
  // "#10" for an id; the name in Latin-1 otherwise, '?' for code units above U+00FF.
  std::string ToString() const;

  friend bool operator==(const ResourceId&, const ResourceId&) = default;

 private:
  bool isName_ = false;
  uint16_t id_ = 0;
  std::u16string name_;
};

// Latin-1 is the one 8-bit encoding that maps to UTF-16 unit for unit, so
// this is exact; ASCII is its lower half.
std::u16string Utf16FromLatin1(std::string_view latin1);

// Upper-cases one UTF-16 code unit as Windows does for ASCII and Latin-1
// letters; other code units are returned as they are.
char16_t UpcaseUnit(char16_t unit);
bool NamesEqualIgnoringCase(std::u16string_view a, std::u16string_view b);

// The order Windows' loader relies on when it binary-searches a directory:
// named entries first, ordered by their upper-cased UTF-16 (a name that is a
// prefix of another comes first; names equal but for case are then ordered by
// their exact code units, so the order is total), then id entries ascending.
bool ResourceIdLess(const ResourceId& a, const ResourceId& b);

// One resource as a flat record.
struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codepage = 0;
  std::vector<uint8_t> data;
};

// The fixed fields of a directory table, kept so that a rewrite does not
// change time stamps or versions a resource compiler wrote.
struct DirectoryHeader {
  uint32_t characteristics = 0;
  uint32_t timeDateStamp = 0;
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
  friend bool operator==(const DirectoryHeader&, const DirectoryHeader&) = default;
};

// The three-level tree: type -> name -> language -> data. Every level is kept
// in ResourceIdLess order at all times, which is what makes Build's output
// independent of the order resources were added or read in.
class ResourceTree {
 public:
  struct Leaf {
    uint16_t language = 0;
    uint32_t codepage = 0;
    uint32_t reserved = 0;  // the data entry's last field, kept as found
    std::vector<uint8_t> data;
    // Data that the caller puts into the file itself: this many bytes stand
    // in the section, as zeros here, in place of `data` (which is empty).
    std::optional<uint32_t> apartSize;
    uint16_t apartSum = 0;  // their PE checksum sum (see PeImage::SetRcDataApart)
    uint64_t Size() const { return apartSize ? *apartSize : data.size(); }
  };
  struct NameNode {
    ResourceId id;
    DirectoryHeader header;
    std::vector<Leaf> leaves;  // ascending language
  };
  struct TypeNode {
    ResourceId id;
    DirectoryHeader header;
    std::vector<NameNode> names;
  };

  // Reads the tree from the bytes of a resource section mapped at `sectionRva`.
  // Every offset is checked against `section`; a damaged tree (entries outside
  // the section, a directory reached twice, a tree deeper or shallower than
  // three levels, named languages, duplicate keys, structures or data that
  // overlap, empty names) is refused with PeError.
  static ResourceTree Parse(std::span<const uint8_t> section, uint32_t sectionRva);

  // The section contents for the tree mapped at `sectionRva`: all directory
  // tables breadth first, then the data entries, the name strings, and the
  // data, each piece of data starting on an 8-byte boundary. Not padded at the
  // end. Throws PeError if the result would not fit the 31-bit offsets.
  std::vector<uint8_t> Build(uint32_t sectionRva) const;

  // Build's result without copying the data: `head` holds everything before
  // the first data (the whole section when there is none), and each piece of
  // data is placed at its offset; the gaps are zeros. The spans point into
  // this tree, which must outlive the layout unchanged.
  struct Layout {
    std::vector<uint8_t> head;
    struct Piece {
      uint64_t offset;
      std::span<const uint8_t> bytes;
      const Leaf* leaf;
    };
    std::vector<Piece> data;  // ascending offsets
    uint64_t size = 0;
  };
  Layout LayOut(uint32_t sectionRva) const;

  bool Empty() const { return types_.empty(); }
  const std::vector<TypeNode>& Types() const { return types_; }
  const TypeNode* FindType(const ResourceId& type) const;
  std::vector<Resource> List() const;

  // Replaces the leaf of the same language under (type, name) or adds it,
  // creating the type and name levels as needed.
  void Put(const ResourceId& type, const ResourceId& name, Leaf leaf);
  // Removes one leaf and any level left empty; false if there was none.
  bool Erase(const ResourceId& type, const ResourceId& name, uint16_t language);

  // The language most leaves use (the lower one on a tie), 0 if there are none:
  // the language a resource added to this image should get.
  uint16_t PredominantLanguage() const;

 private:
  DirectoryHeader root_;
  std::vector<TypeNode> types_;
};

}  // namespace sfx::pe
