// Reading and writing the binary resource tree of a .rsrc section.
#include "tools/pe/resource_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/resource_bounds.h"
#include "tools/pe/byte_io.h"

namespace sfx::pe {

using detail::AlignUp;
using detail::Hex;
using detail::Reader;

namespace {

// In a directory entry the top bit of the first word says the other 31 bits locate a name string,
// and the top bit of the second says they locate a subdirectory. Both offsets count from the start
// of the section. A word without the flag is an integer id, or the offset of a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint64_t kDirectorySize = 16;
constexpr uint64_t kEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;
// Only resource data is aligned to this. Tables and strings follow one another without gaps.
constexpr uint64_t kDataAlignment = 8;
// Offsets inside the section share their word with the "is a directory" /
// "is a name" flag, so a section can address no more than this.
constexpr uint64_t kMaxSectionContent = 0x7fffffffu;

[[noreturn]] void Damaged(const std::string& what) { throw PeError("PE image damaged: " + what); }

// Orders by upper-cased units first and by stored units last, so 0 comes back only for identical
// names. "ABC" and "abc" tie when folded, then "ABC" goes first because 0x41 is below 0x61.
// Without that last step, names differing only in case would have no fixed order and the output
// could depend on the input's order.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t ua = UpcaseUnit(a[i]);
    const char16_t ub = UpcaseUnit(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  // A name that is a prefix of the other sorts first: "ICON" comes before "ICON2".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// A structure the tree occupies, to refuse trees whose parts overlap: such a
// tree was not written by a resource compiler and cannot be rebuilt faithfully.
struct Extent {
  // Half-open range of section offsets: the byte at `end` belongs to the next structure.
  uint64_t begin;
  uint64_t end;
  const char* what;
};

class TreeParser {
 public:
  TreeParser(std::span<const uint8_t> section, uint32_t sectionRva)
      : reader_(section, "the resource section"), sectionRva_(sectionRva) {}

  // `offset` was not checked by the caller. ReadDirectory does that before it reads, and also
  // fills the node's header.
  ResourceTree::TypeNode ReadType(const ResourceId& id, uint32_t offset) {
    ResourceTree::TypeNode node;
    node.id = id;
    for (const RawEntry& entry : ReadDirectory(offset, "name", node.header)) {
      if (!entry.isDirectory) Damaged("resource type " + id.ToString() + " holds data instead of a name directory");
      node.names.push_back(ReadName(entry.id, entry.target, id));
    }
    return node;
  }

  // The root table sits at offset 0 of the section. Its header goes out through the parameter
  // because no type node holds it.
  std::vector<ResourceTree::TypeNode> ReadRoot(DirectoryHeader& header) {
    std::vector<ResourceTree::TypeNode> types;
    for (const RawEntry& entry : ReadDirectory(0, "type", header)) {
      if (!entry.isDirectory)
        Damaged("resource type entry " + entry.id.ToString() + " holds data instead of a directory");
      types.push_back(ReadType(entry.id, entry.target));
    }
    return types;
  }

  // Sweeps the extents by start and compares each with the one reaching furthest so far. [0,32)
  // followed by [32,48) passes, since touching is no overlap, while [0,32) followed by [24,40) is
  // refused because 24 is below 32.
  void CheckNoOverlap() {
    std::sort(extents_.begin(), extents_.end(),
              [](const Extent& a, const Extent& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
    const Extent* furthest = nullptr;
    for (const Extent& extent : extents_) {
      // Resources of zero bytes occupy nothing, so they may lie at any offset, even inside another
      // structure.
      if (extent.begin == extent.end) continue;
      if (furthest != nullptr && extent.begin < furthest->end) {
        Damaged(std::string("resource ") + extent.what + " at section offset " + Hex(extent.begin) + " overlaps the " +
                furthest->what + " at " + Hex(furthest->begin));
      }
      if (furthest == nullptr || extent.end > furthest->end) furthest = &extent;
    }
  }

 private:
  // One table entry with its flag bits already split off: `target` is a plain section offset, of a
  // table or of a data entry depending on `isDirectory`. It is not yet checked against the
  // section; whoever follows it does that.
  struct RawEntry {
    ResourceId id;
    uint32_t target;
    bool isDirectory;
  };

  // Checks and reads one table and returns its entries in file order. `level` only words the
  // messages. A caller gets entries with distinct ids, the named ones first, but not necessarily
  // sorted.
  std::vector<RawEntry> ReadDirectory(uint32_t offset, const char* level, DirectoryHeader& header) {
    reader_.Require(offset, kDirectorySize, "resource directory");
    // With a fixed depth a cycle cannot recurse forever, but a table reached
    // twice would list the same resources twice; both are refused alike.
    if (!directoriesSeen_.insert(offset).second) {
      Damaged("resource directory at section offset " + Hex(offset) + " is reached twice (a loop or a shared subtree)");
    }
    header.characteristics = reader_.U32(offset, "resource directory");
    header.timeDateStamp = reader_.U32(offset + 4, "resource directory");
    header.majorVersion = reader_.U16(offset + 8, "resource directory");
    header.minorVersion = reader_.U16(offset + 10, "resource directory");
    const uint32_t named = reader_.U16(offset + 12, "resource directory");
    const uint32_t ids = reader_.U16(offset + 14, "resource directory");
    // Two 16-bit counts give at most 131070 entries, so the table size stays at or below 16 + 8 *
    // 131070 = 1048576 bytes and cannot overflow.
    const uint64_t count = uint64_t{named} + ids;
    const uint64_t tableSize = kDirectorySize + kEntrySize * count;
    // Must come before the reserve and the loop below: the counts are taken from the file, and
    // memory is set aside only for entries the section really holds.
    if (!reader_.Contains(offset, tableSize)) {
      Damaged("resource directory at section offset " + Hex(offset) + " claims " + std::to_string(count) +
              " entries, more than the section holds");
    }
    extents_.push_back({offset, offset + tableSize, "directory table"});

    std::vector<RawEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
      // Entries follow the 16-byte header directly: for a table at 0x30, entry 2 is at 0x30 + 16 +
      // 8 * 2 = 0x50.
      const uint64_t at = offset + kDirectorySize + kEntrySize * i;
      const uint32_t nameField = reader_.U32(at, "resource directory entry");
      const uint32_t dataField = reader_.U32(at + 4, "resource directory entry");
      const bool isNamed = (nameField & kHighBit) != 0;
      // Windows binary-searches the named and the id part separately, so a
      // table whose counts do not match its entries is not readable by it.
      if (isNamed != (i < named)) {
        Damaged(
            "entry " + std::to_string(i) + " of the resource directory at section offset " + Hex(offset) +
            (isNamed ? " is named but counted among the id entries" : " is an id but counted among the named entries"));
      }
      RawEntry entry;
      if (isNamed) {
        entry.id = ReadNameString(nameField & ~kHighBit);
      } else {
        // The top bit is known to be clear here, but the word may still be as large as 0x7fffffff.
        // Cutting it to 16 bits unchecked would turn 0x10003 into id 3 and confuse two resources.
        if (nameField > 0xffff) {
          Damaged("resource " + std::string(level) + " id " + Hex(nameField) + " at section offset " + Hex(at) +
                  " does not fit 16 bits");
        }
        entry.id = ResourceId::FromId(static_cast<uint16_t>(nameField));
      }
      entry.isDirectory = (dataField & kHighBit) != 0;
      entry.target = dataField & ~kHighBit;
      entries.push_back(std::move(entry));
    }

    // Duplicates are searched in a sorted copy of the ids, where equal ones become neighbours, so
    // the entries themselves keep their file order. Later code relies on ids being unique within a
    // table: Erase stops at the first match, and the sorts in Parse have no ties.
    std::vector<ResourceId> keys;
    keys.reserve(entries.size());
    for (const RawEntry& entry : entries) keys.push_back(entry.id);
    std::sort(keys.begin(), keys.end(), ResourceIdLess);
    const auto duplicate = std::adjacent_find(keys.begin(), keys.end());
    if (duplicate != keys.end()) {
      Damaged("resource directory at section offset " + Hex(offset) + " lists " + level + " " + duplicate->ToString() +
              " twice");
    }
    return entries;
  }

  ResourceTree::NameNode ReadName(const ResourceId& id, uint32_t offset, const ResourceId& type) {
    ResourceTree::NameNode node;
    node.id = id;
    for (const RawEntry& entry : ReadDirectory(offset, "language", node.header)) {
      const std::string where = "resource " + type.ToString() + "/" + id.ToString();
      // A language entry has to lead to data. This check is what ends the descent at three levels.
      if (entry.isDirectory) Damaged(where + " has a fourth directory level");
      if (entry.id.IsName()) Damaged(where + " has a named language");
      node.leaves.push_back(ReadDataEntry(entry.id.Id(), entry.target, where));
    }
    return node;
  }

  ResourceTree::Leaf ReadDataEntry(uint16_t language, uint32_t offset, const std::string& where) {
    reader_.Require(offset, kDataEntrySize, "resource data entry");
    if (!dataEntriesSeen_.insert(offset).second) {
      Damaged("resource data entry at section offset " + Hex(offset) + " is reached twice");
    }
    extents_.push_back({offset, offset + kDataEntrySize, "data entry"});
    const uint32_t dataRva = reader_.U32(offset, "resource data entry");
    const uint32_t size = reader_.U32(offset + 4, "resource data entry");
    ResourceTree::Leaf leaf;
    leaf.language = language;
    leaf.codepage = reader_.U32(offset + 8, "resource data entry");
    leaf.reserved = reader_.U32(offset + 12, "resource data entry");
    // Resource data outside its own section is legal for the loader, but no
    // compiler writes it and the rebuild could not keep whatever shares it;
    // the installer refuses it by the same rule. (The section lies inside
    // the image: the headers were checked for that.)
    const ResourceBounds bounds{sectionRva_, reader_.Size(), uint64_t{sectionRva_} + reader_.Size(), sectionRva_};
    if (!ResourceDataInBounds(bounds, dataRva, size)) {
      Damaged(where + " language " + std::to_string(language) + ": data at RVA " + Hex(dataRva) + " (" +
              std::to_string(size) + " bytes) lies outside the resource section");
    }
    const uint64_t begin = uint64_t{dataRva} - sectionRva_;
    extents_.push_back({begin, begin + size, "data"});
    const auto bytes = reader_.Bytes(begin, size, "resource data");
    leaf.data.assign(bytes.begin(), bytes.end());
    return leaf;
  }

  // A string is a 16-bit count of UTF-16 units followed by the units, with no terminator: 4
  // characters take 2 + 2 * 4 = 10 bytes.
  ResourceId ReadNameString(uint32_t offset) {
    const uint16_t length = reader_.U16(offset, "resource name string");
    if (length == 0) Damaged("resource name string at section offset " + Hex(offset) + " is empty");
    // Computed in 64 bits; the longest string, 65535 units, takes 131072 bytes.
    const uint64_t size = 2 + 2 * uint64_t{length};
    reader_.Require(offset, size, "resource name string");
    // One string may serve several entries; only distinct strings are extents.
    if (stringsSeen_.insert(offset).second) extents_.push_back({offset, offset + size, "name string"});
    std::u16string name(length, u'\0');
    for (uint16_t i = 0; i < length; ++i)
      name[i] = static_cast<char16_t>(reader_.U16(offset + 2 + 2u * i, "resource name"));
    return ResourceId::FromName(std::move(name));
  }

  Reader reader_;
  uint32_t sectionRva_;
  std::set<uint32_t> directoriesSeen_;
  std::set<uint32_t> dataEntriesSeen_;
  // Unlike the two sets above, a repeated offset here is no error. The set only keeps a shared
  // string from being listed twice and then reported as overlapping itself.
  std::set<uint32_t> stringsSeen_;
  std::vector<Extent> extents_;
};

template <typename Node>
bool NodeLess(const Node& a, const Node& b) {
  return ResourceIdLess(a.id, b.id);
}

// Writes the 16-byte table header into space the caller has already laid out. Characteristics,
// time stamp and version go back as they were read; the counts are passed in because resources may
// have been added or removed.
void WriteDirectory(std::vector<uint8_t>& out, uint64_t at, const DirectoryHeader& header, uint16_t named,
                    uint16_t ids) {
  detail::Put32(out, at, header.characteristics);
  detail::Put32(out, at + 4, header.timeDateStamp);
  detail::Put16(out, at + 8, header.majorVersion);
  detail::Put16(out, at + 10, header.minorVersion);
  detail::Put16(out, at + 12, named);
  detail::Put16(out, at + 14, ids);
}

template <typename Node>
std::pair<uint16_t, uint16_t> CountKinds(const std::vector<Node>& nodes) {
  // Five nodes of which two have names give {2, 3}. The split describes the written table
  // correctly only because the nodes are sorted with names first.
  size_t named = 0;
  for (const Node& node : nodes) named += node.id.IsName() ? 1u : 0u;
  // Counts come from 16-bit ids and names of one directory; Put refuses more.
  return {static_cast<uint16_t>(named), static_cast<uint16_t>(nodes.size() - named)};
}

// A directory counts its named and its id entries in separate 16-bit fields.
template <typename Node>
size_t CountOfKind(const std::vector<Node>& nodes, const ResourceId& like) {
  // Counts the nodes that would share a counter with `like`: names if it is a name, ids if it is
  // an id. Put checks this before inserting, so that the casts in CountKinds lose nothing.
  return static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(),
                                           [&like](const Node& node) { return node.id.IsName() == like.IsName(); }));
}

}  // namespace

ResourceId ResourceId::FromId(uint16_t id) {
  ResourceId result;
  result.id_ = id;
  return result;
}

ResourceId ResourceId::FromName(std::u16string name) {
  if (name.empty()) throw PeError("a resource name must not be empty");
  // The length is stored in 16 bits in front of the string.
  if (name.size() > 0xffff) throw PeError("a resource name is limited to 65535 characters");
  ResourceId result;
  result.isName_ = true;
  result.name_ = std::move(name);
  return result;
}

// Meant for messages, as it loses information: units above 0xff become '?', and a name spelled
// "#5" reads the same as id 5. Don't compare resources by this text.
std::string ResourceId::ToString() const {
  if (!isName_) return "#" + std::to_string(id_);
  std::string text;
  text.reserve(name_.size());
  for (char16_t unit : name_) text.push_back(unit <= 0xff ? static_cast<char>(unit) : '?');
  return text;
}

std::u16string Utf16FromLatin1(std::string_view latin1) {
  std::u16string result;
  result.reserve(latin1.size());
  // The step through unsigned char matters where char is signed: byte 0xE9 would otherwise be
  // sign-extended to 0xFFE9 instead of becoming 0x00E9.
  for (char c : latin1) result.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return result;
}

// Folds ASCII and Latin-1 letters only. Units beyond 0xff come back unchanged, so such names still
// compare by case.
char16_t UpcaseUnit(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - 0x20);
  // Latin-1 lower-case letters except the division sign U+00F7.
  if (unit >= 0xe0 && unit <= 0xfe && unit != 0xf7) return static_cast<char16_t>(unit - 0x20);
  if (unit == 0xff) return 0x178;  // y with diaeresis has its capital outside Latin-1
  return unit;
}

bool NamesEqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so names of different length can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpcaseUnit(a[i]) != UpcaseUnit(b[i])) return false;
  }
  return true;
}

// Names come before ids, as the file format wants them: the header counts the named entries, which
// must form the first part of the table. Parse sorts by this order and Put searches by it, so a
// change here affects both.
bool ResourceIdLess(const ResourceId& a, const ResourceId& b) {
  if (a.IsName() != b.IsName()) return a.IsName();
  if (a.IsName()) return CompareNames(a.Name(), b.Name()) < 0;
  return a.Id() < b.Id();
}

ResourceTree ResourceTree::Parse(std::span<const uint8_t> section, uint32_t sectionRva) {
  // Section offsets have 31 bits, so content beyond this could not be addressed.
  if (section.size() > kMaxSectionContent) Damaged("resource section is larger than 2 GiB");
  TreeParser parser(section, sectionRva);
  ResourceTree tree;
  tree.types_ = parser.ReadRoot(tree.root_);
  parser.CheckNoOverlap();
  // The file's own order is not trusted: Windows needs the sorted order, and
  // sorting here makes every later step (and so the output) order-independent.
  for (TypeNode& type : tree.types_) {
    for (NameNode& name : type.names) {
      std::sort(name.leaves.begin(), name.leaves.end(),
                [](const Leaf& a, const Leaf& b) { return a.language < b.language; });
    }
    std::sort(type.names.begin(), type.names.end(), NodeLess<NameNode>);
  }
  std::sort(tree.types_.begin(), tree.types_.end(), NodeLess<TypeNode>);
  return tree;
}

namespace {

// Where each part of a resource section goes, as offsets in it: the
// directories, the data entries, the name strings, then each leaf's data.
struct SectionPlaces {
  std::vector<uint64_t> typeDir;
  std::vector<std::vector<uint64_t>> nameDir;
  uint64_t dataEntries = 0;
  std::vector<uint64_t> typeString;  // 0 for a type with an id
  std::vector<std::vector<uint64_t>> nameString;
  std::vector<uint64_t> dataAt;  // in leaf order
  uint64_t size = 0;
};

SectionPlaces PlaceSection(const std::vector<ResourceTree::TypeNode>& types) {
  SectionPlaces at;
  uint64_t cursor = kDirectorySize + kEntrySize * types.size();
  for (const ResourceTree::TypeNode& type : types) {
    at.typeDir.push_back(cursor);
    cursor += kDirectorySize + kEntrySize * type.names.size();
  }
  size_t leafCount = 0;
  at.nameDir.resize(types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    for (const ResourceTree::NameNode& name : types[t].names) {
      at.nameDir[t].push_back(cursor);
      cursor += kDirectorySize + kEntrySize * name.leaves.size();
      leafCount += name.leaves.size();
    }
  }
  at.dataEntries = cursor;
  cursor += kDataEntrySize * leafCount;
  at.typeString.assign(types.size(), 0);
  for (size_t t = 0; t < types.size(); ++t) {
    if (types[t].id.IsName()) {
      at.typeString[t] = cursor;
      cursor += 2 + 2 * uint64_t{types[t].id.Name().size()};
    }
  }
  at.nameString.resize(types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    for (const ResourceTree::NameNode& name : types[t].names) {
      at.nameString[t].push_back(cursor);
      if (name.id.IsName()) cursor += 2 + 2 * uint64_t{name.id.Name().size()};
    }
  }
  at.dataAt.reserve(leafCount);
  for (const ResourceTree::TypeNode& type : types) {
    for (const ResourceTree::NameNode& name : type.names) {
      for (const ResourceTree::Leaf& leaf : name.leaves) {
        cursor = AlignUp(cursor, kDataAlignment);
        at.dataAt.push_back(cursor);
        cursor += leaf.Size();
      }
    }
  }
  at.size = cursor;
  return at;
}

void PutString(std::vector<uint8_t>& out, uint64_t at, const std::u16string& text) {
  detail::Put16(out, at, static_cast<uint16_t>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) detail::Put16(out, at + 2 + 2 * i, text[i]);
}

// A directory entry at `entry` naming `id` (its string at stringAt) and pointing at the directory at `to`.
void PutEntry(std::vector<uint8_t>& out, uint64_t entry, const ResourceId& id, uint64_t stringAt, uint64_t to) {
  detail::Put32(out, entry, id.IsName() ? (kHighBit | static_cast<uint32_t>(stringAt)) : uint32_t{id.Id()});
  detail::Put32(out, entry + 4, kHighBit | static_cast<uint32_t>(to));
  if (id.IsName()) PutString(out, stringAt, id.Name());
}

// The language directory of one name with its data entries; leafIndex is
// that of its first leaf in the section, moved past its last.
void PutLeaves(ResourceTree::Layout& layout, const SectionPlaces& at, uint64_t dir, const ResourceTree::NameNode& name,
               uint32_t sectionRva, size_t& leafIndex) {
  std::vector<uint8_t>& out = layout.head;
  WriteDirectory(out, dir, name.header, 0, static_cast<uint16_t>(name.leaves.size()));
  for (size_t l = 0; l < name.leaves.size(); ++l, ++leafIndex) {
    const ResourceTree::Leaf& leaf = name.leaves[l];
    const uint64_t langEntry = dir + kDirectorySize + kEntrySize * l;
    const uint64_t dataEntry = at.dataEntries + kDataEntrySize * leafIndex;
    detail::Put32(out, langEntry, leaf.language);
    detail::Put32(out, langEntry + 4, static_cast<uint32_t>(dataEntry));
    detail::Put32(out, dataEntry, static_cast<uint32_t>(sectionRva + at.dataAt[leafIndex]));
    detail::Put32(out, dataEntry + 4, static_cast<uint32_t>(leaf.Size()));
    detail::Put32(out, dataEntry + 8, leaf.codepage);
    detail::Put32(out, dataEntry + 12, leaf.reserved);
    layout.data.push_back({at.dataAt[leafIndex], leaf.data, &leaf});
  }
}

}  // namespace

ResourceTree::Layout ResourceTree::LayOut(uint32_t sectionRva) const {
  const SectionPlaces at = PlaceSection(types_);
  if (at.size > kMaxSectionContent || uint64_t{sectionRva} + at.size > 0xffffffffu) {
    throw PeError("cannot rewrite the PE image: the resources (" + std::to_string(at.size) +
                  " bytes) do not fit a resource section");
  }
  // The bytes before the first data. Padding stays zero, so equal trees give equal bytes.
  Layout layout;
  layout.size = at.size;
  layout.data.reserve(at.dataAt.size());
  std::vector<uint8_t>& out = layout.head;
  out.assign(static_cast<size_t>(!at.dataAt.empty() ? at.dataAt.front() : at.size), 0);
  auto [rootNamed, rootIds] = CountKinds(types_);
  WriteDirectory(out, 0, root_, rootNamed, rootIds);
  size_t leafIndex = 0;
  for (size_t t = 0; t < types_.size(); ++t) {
    const TypeNode& type = types_[t];
    PutEntry(out, kDirectorySize + kEntrySize * t, type.id, at.typeString[t], at.typeDir[t]);
    auto [named, ids] = CountKinds(type.names);
    WriteDirectory(out, at.typeDir[t], type.header, named, ids);
    for (size_t n = 0; n < type.names.size(); ++n) {
      PutEntry(out, at.typeDir[t] + kDirectorySize + kEntrySize * n, type.names[n].id, at.nameString[t][n],
               at.nameDir[t][n]);
      PutLeaves(layout, at, at.nameDir[t][n], type.names[n], sectionRva, leafIndex);
    }
  }
  return layout;
}

// The layout joined into one buffer. It is zero-filled first, so the gaps between the pieces are
// zeros.
std::vector<uint8_t> ResourceTree::Build(uint32_t sectionRva) const {
  const Layout layout = LayOut(sectionRva);
  std::vector<uint8_t> out(static_cast<size_t>(layout.size), 0);
  detail::PutBytes(out, 0, layout.head);
  for (const Layout::Piece& piece : layout.data) detail::PutBytes(out, piece.offset, piece.bytes);
  return out;
}

// Compares exactly, so names differing in case are different types. The pointer leads into the
// tree and lasts only until types are added or removed.
const ResourceTree::TypeNode* ResourceTree::FindType(const ResourceId& type) const {
  for (const TypeNode& node : types_) {
    if (node.id == type) return &node;
  }
  return nullptr;
}

std::vector<Resource> ResourceTree::List() const {
  std::vector<Resource> result;
  for (const TypeNode& type : types_) {
    for (const NameNode& name : type.names) {
      for (const Leaf& leaf : name.leaves) {
        result.push_back(Resource{type.id, name.id, leaf.language, leaf.codepage, leaf.data});
      }
    }
  }
  return result;
}

// Adds a leaf or replaces the one with the same type, name and language, creating the levels that
// are not there. The binary searches need every level sorted, and inserting at the place they
// return keeps it so. A refusal leaves the tree unchanged: a newly created level is empty, so no
// limit below it can be reached.
void ResourceTree::Put(const ResourceId& type, const ResourceId& name, Leaf leaf) {
  auto typeIt = std::lower_bound(types_.begin(), types_.end(), type, [](const TypeNode& node, const ResourceId& id) {
    return ResourceIdLess(node.id, id);
  });
  // lower_bound gives the first node not less than the one sought, which may be a different one or
  // the end, so equality is tested separately.
  if (typeIt == types_.end() || !(typeIt->id == type)) {
    if (CountOfKind(types_, type) >= 0xffff) throw PeError("cannot add a resource: too many resource types");
    typeIt = types_.insert(typeIt, TypeNode{type, {}, {}});
  }
  auto& names = typeIt->names;
  auto nameIt = std::lower_bound(names.begin(), names.end(), name, [](const NameNode& node, const ResourceId& id) {
    return ResourceIdLess(node.id, id);
  });
  if (nameIt == names.end() || !(nameIt->id == name)) {
    if (CountOfKind(names, name) >= 0xffff) {
      throw PeError("cannot add a resource: too many resources of type " + type.ToString());
    }
    nameIt = names.insert(nameIt, NameNode{name, {}, {}});
  }
  auto& leaves = nameIt->leaves;
  auto leafIt = std::lower_bound(leaves.begin(), leaves.end(), leaf.language,
                                 [](const Leaf& node, uint16_t language) { return node.language < language; });
  // The whole leaf is replaced, codepage and reserved field included. A caller that wants to keep
  // those must copy them into the new leaf first.
  if (leafIt != leaves.end() && leafIt->language == leaf.language) {
    *leafIt = std::move(leaf);
  } else {
    if (leaves.size() >= 0xffff) throw PeError("cannot add a resource: too many languages of " + name.ToString());
    leaves.insert(leafIt, std::move(leaf));
  }
}

// Removes one language of one resource, matched exactly; false if it does not exist.
bool ResourceTree::Erase(const ResourceId& type, const ResourceId& name, uint16_t language) {
  for (auto typeIt = types_.begin(); typeIt != types_.end(); ++typeIt) {
    if (!(typeIt->id == type)) continue;
    for (auto nameIt = typeIt->names.begin(); nameIt != typeIt->names.end(); ++nameIt) {
      if (!(nameIt->id == name)) continue;
      auto& leaves = nameIt->leaves;
      const auto leafIt = std::find_if(leaves.begin(), leaves.end(),
                                       [language](const Leaf& leaf) { return leaf.language == language; });
      if (leafIt == leaves.end()) return false;
      leaves.erase(leafIt);
      // Emptied levels are removed from the bottom up, so that no empty directory is written. Each
      // erase invalidates iterators of its own vector, hence the return right after instead of
      // going on with the loops.
      if (leaves.empty()) typeIt->names.erase(nameIt);
      if (typeIt->names.empty()) types_.erase(typeIt);
      return true;
    }
    // Ids are unique within a level, so no later type can match once this one did.
    return false;
  }
  return false;
}

// Counts resources, not their bytes. With three leaves in language 1033 and three in 1031 the
// answer is 1031; an empty tree gives 0.
uint16_t ResourceTree::PredominantLanguage() const {
  std::map<uint16_t, size_t> uses;
  for (const TypeNode& type : types_) {
    for (const NameNode& name : type.names) {
      for (const Leaf& leaf : name.leaves) ++uses[leaf.language];
    }
  }
  uint16_t best = 0;
  size_t bestUses = 0;
  for (const auto& [language, count] : uses) {  // ascending, so a tie keeps the lower language
    if (count > bestUses) {
      best = language;
      bestUses = count;
    }
  }
  return best;
}

}  // namespace sfx::pe
