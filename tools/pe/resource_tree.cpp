// Reading and writing the binary resource tree of a .rsrc section.
#include "tools/pe/resource_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/pe/byte_io.h"

namespace sfx::pe {

using detail::AlignUp;
using detail::Hex;
using detail::Reader;

namespace {

constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint64_t kDirectorySize = 16;
constexpr std::uint64_t kEntrySize = 8;
constexpr std::uint64_t kDataEntrySize = 16;
constexpr std::uint64_t kDataAlignment = 8;
// Offsets inside the section share their word with the "is a directory" /
// "is a name" flag, so a section can address no more than this.
constexpr std::uint64_t kMaxSectionContent = 0x7fffffffu;

[[noreturn]] void Damaged(const std::string& what) { throw PeError("PE image damaged: " + what); }

int CompareNames(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char16_t ua = UpcaseUnit(a[i]);
    const char16_t ub = UpcaseUnit(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// A structure the tree occupies, to refuse trees whose parts overlap: such a
// tree was not written by a resource compiler and cannot be rebuilt faithfully.
struct Extent {
  std::uint64_t begin;
  std::uint64_t end;
  const char* what;
};

class TreeParser {
 public:
  TreeParser(std::span<const std::uint8_t> section, std::uint32_t section_rva)
      : reader_(section, "the resource section"), section_rva_(section_rva) {}

  ResourceTree::TypeNode ReadType(const ResourceId& id, std::uint32_t offset) {
    ResourceTree::TypeNode node;
    node.id = id;
    for (const RawEntry& entry : ReadDirectory(offset, "name", node.header)) {
      if (!entry.is_directory) Damaged("resource type " + id.ToString() + " holds data instead of a name directory");
      node.names.push_back(ReadName(entry.id, entry.target, id));
    }
    return node;
  }

  std::vector<ResourceTree::TypeNode> ReadRoot(DirectoryHeader& header) {
    std::vector<ResourceTree::TypeNode> types;
    for (const RawEntry& entry : ReadDirectory(0, "type", header)) {
      if (!entry.is_directory) Damaged("resource type entry " + entry.id.ToString() + " holds data instead of a directory");
      types.push_back(ReadType(entry.id, entry.target));
    }
    return types;
  }

  void CheckNoOverlap() {
    std::sort(extents_.begin(), extents_.end(),
              [](const Extent& a, const Extent& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
    const Extent* furthest = nullptr;
    for (const Extent& extent : extents_) {
      if (extent.begin == extent.end) continue;
      if (furthest != nullptr && extent.begin < furthest->end) {
        Damaged(std::string("resource ") + extent.what + " at section offset " + Hex(extent.begin) + " overlaps the " +
                furthest->what + " at " + Hex(furthest->begin));
      }
      if (furthest == nullptr || extent.end > furthest->end) furthest = &extent;
    }
  }

 private:
  struct RawEntry {
    ResourceId id;
    std::uint32_t target;
    bool is_directory;
  };

  std::vector<RawEntry> ReadDirectory(std::uint32_t offset, const char* level, DirectoryHeader& header) {
    reader_.Require(offset, kDirectorySize, "resource directory");
    // With a fixed depth a cycle cannot recurse forever, but a table reached
    // twice would list the same resources twice; both are refused alike.
    if (!directories_seen_.insert(offset).second) {
      Damaged("resource directory at section offset " + Hex(offset) + " is reached twice (a loop or a shared subtree)");
    }
    header.characteristics = reader_.U32(offset, "resource directory");
    header.time_date_stamp = reader_.U32(offset + 4, "resource directory");
    header.major_version = reader_.U16(offset + 8, "resource directory");
    header.minor_version = reader_.U16(offset + 10, "resource directory");
    const std::uint32_t named = reader_.U16(offset + 12, "resource directory");
    const std::uint32_t ids = reader_.U16(offset + 14, "resource directory");
    const std::uint64_t count = std::uint64_t{named} + ids;
    const std::uint64_t table_size = kDirectorySize + kEntrySize * count;
    if (!reader_.Contains(offset, table_size)) {
      Damaged("resource directory at section offset " + Hex(offset) + " claims " + std::to_string(count) +
              " entries, more than the section holds");
    }
    extents_.push_back({offset, offset + table_size, "directory table"});

    std::vector<RawEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = offset + kDirectorySize + kEntrySize * i;
      const std::uint32_t name_field = reader_.U32(at, "resource directory entry");
      const std::uint32_t data_field = reader_.U32(at + 4, "resource directory entry");
      const bool is_named = (name_field & kHighBit) != 0;
      // Windows binary-searches the named and the id part separately, so a
      // table whose counts do not match its entries is not readable by it.
      if (is_named != (i < named)) {
        Damaged("entry " + std::to_string(i) + " of the resource directory at section offset " + Hex(offset) +
                (is_named ? " is named but counted among the id entries" : " is an id but counted among the named entries"));
      }
      RawEntry entry;
      if (is_named) {
        entry.id = ReadNameString(name_field & ~kHighBit);
      } else {
        if (name_field > 0xffff) {
          Damaged("resource " + std::string(level) + " id " + Hex(name_field) + " at section offset " + Hex(at) +
                  " does not fit 16 bits");
        }
        entry.id = ResourceId::FromId(static_cast<std::uint16_t>(name_field));
      }
      entry.is_directory = (data_field & kHighBit) != 0;
      entry.target = data_field & ~kHighBit;
      entries.push_back(std::move(entry));
    }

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

  ResourceTree::NameNode ReadName(const ResourceId& id, std::uint32_t offset, const ResourceId& type) {
    ResourceTree::NameNode node;
    node.id = id;
    for (const RawEntry& entry : ReadDirectory(offset, "language", node.header)) {
      const std::string where = "resource " + type.ToString() + "/" + id.ToString();
      if (entry.is_directory) Damaged(where + " has a fourth directory level");
      if (entry.id.IsName()) Damaged(where + " has a named language");
      node.leaves.push_back(ReadDataEntry(entry.id.Id(), entry.target, where));
    }
    return node;
  }

  ResourceTree::Leaf ReadDataEntry(std::uint16_t language, std::uint32_t offset, const std::string& where) {
    reader_.Require(offset, kDataEntrySize, "resource data entry");
    if (!data_entries_seen_.insert(offset).second) {
      Damaged("resource data entry at section offset " + Hex(offset) + " is reached twice");
    }
    extents_.push_back({offset, offset + kDataEntrySize, "data entry"});
    const std::uint32_t data_rva = reader_.U32(offset, "resource data entry");
    const std::uint32_t size = reader_.U32(offset + 4, "resource data entry");
    ResourceTree::Leaf leaf;
    leaf.language = language;
    leaf.codepage = reader_.U32(offset + 8, "resource data entry");
    leaf.reserved = reader_.U32(offset + 12, "resource data entry");
    // Resource data outside its own section is legal for the loader, but no
    // compiler writes it and the rebuild could not keep whatever shares it.
    if (data_rva < section_rva_ || !reader_.Contains(std::uint64_t{data_rva} - section_rva_, size)) {
      Damaged(where + " language " + std::to_string(language) + ": data at RVA " + Hex(data_rva) + " (" +
              std::to_string(size) + " bytes) lies outside the resource section");
    }
    const std::uint64_t begin = std::uint64_t{data_rva} - section_rva_;
    extents_.push_back({begin, begin + size, "data"});
    const auto bytes = reader_.Bytes(begin, size, "resource data");
    leaf.data.assign(bytes.begin(), bytes.end());
    return leaf;
  }

  ResourceId ReadNameString(std::uint32_t offset) {
    const std::uint16_t length = reader_.U16(offset, "resource name string");
    if (length == 0) Damaged("resource name string at section offset " + Hex(offset) + " is empty");
    const std::uint64_t size = 2 + 2 * std::uint64_t{length};
    reader_.Require(offset, size, "resource name string");
    // One string may serve several entries; only distinct strings are extents.
    if (strings_seen_.insert(offset).second) extents_.push_back({offset, offset + size, "name string"});
    std::u16string name(length, u'\0');
    for (std::uint16_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(reader_.U16(offset + 2 + 2u * i, "resource name"));
    return ResourceId::FromName(std::move(name));
  }

  Reader reader_;
  std::uint32_t section_rva_;
  std::set<std::uint32_t> directories_seen_;
  std::set<std::uint32_t> data_entries_seen_;
  std::set<std::uint32_t> strings_seen_;
  std::vector<Extent> extents_;
};

template <typename Node>
bool NodeLess(const Node& a, const Node& b) {
  return ResourceIdLess(a.id, b.id);
}

void WriteDirectory(std::vector<std::uint8_t>& out, std::uint64_t at, const DirectoryHeader& header,
                    std::uint16_t named, std::uint16_t ids) {
  detail::Put32(out, at, header.characteristics);
  detail::Put32(out, at + 4, header.time_date_stamp);
  detail::Put16(out, at + 8, header.major_version);
  detail::Put16(out, at + 10, header.minor_version);
  detail::Put16(out, at + 12, named);
  detail::Put16(out, at + 14, ids);
}

template <typename Node>
std::pair<std::uint16_t, std::uint16_t> CountKinds(const std::vector<Node>& nodes) {
  std::size_t named = 0;
  for (const Node& node : nodes) named += node.id.IsName() ? 1u : 0u;
  // Counts come from 16-bit ids and names of one directory; Put refuses more.
  return {static_cast<std::uint16_t>(named), static_cast<std::uint16_t>(nodes.size() - named)};
}

// A directory counts its named and its id entries in separate 16-bit fields.
template <typename Node>
std::size_t CountOfKind(const std::vector<Node>& nodes, const ResourceId& like) {
  return static_cast<std::size_t>(
      std::count_if(nodes.begin(), nodes.end(), [&like](const Node& node) { return node.id.IsName() == like.IsName(); }));
}

}  // namespace

ResourceId ResourceId::FromId(std::uint16_t id) {
  ResourceId result;
  result.id_ = id;
  return result;
}

ResourceId ResourceId::FromName(std::u16string name) {
  if (name.empty()) throw PeError("a resource name must not be empty");
  if (name.size() > 0xffff) throw PeError("a resource name is limited to 65535 characters");
  ResourceId result;
  result.is_name_ = true;
  result.name_ = std::move(name);
  return result;
}

std::string ResourceId::ToString() const {
  if (!is_name_) return "#" + std::to_string(id_);
  std::string text;
  text.reserve(name_.size());
  for (char16_t unit : name_) text.push_back(unit <= 0xff ? static_cast<char>(unit) : '?');
  return text;
}

std::u16string Utf16FromLatin1(std::string_view latin1) {
  std::u16string result;
  result.reserve(latin1.size());
  for (char c : latin1) result.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return result;
}

std::optional<std::string> Latin1FromUtf16(std::u16string_view utf16) {
  std::string result;
  result.reserve(utf16.size());
  for (char16_t unit : utf16) {
    if (unit > 0xff) return std::nullopt;
    result.push_back(static_cast<char>(unit));
  }
  return result;
}

char16_t UpcaseUnit(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - 0x20);
  // Latin-1 lower-case letters except the division sign U+00F7.
  if (unit >= 0xe0 && unit <= 0xfe && unit != 0xf7) return static_cast<char16_t>(unit - 0x20);
  if (unit == 0xff) return 0x178;  // y with diaeresis has its capital outside Latin-1
  return unit;
}

bool NamesEqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpcaseUnit(a[i]) != UpcaseUnit(b[i])) return false;
  }
  return true;
}

bool ResourceIdLess(const ResourceId& a, const ResourceId& b) {
  if (a.IsName() != b.IsName()) return a.IsName();
  if (a.IsName()) return CompareNames(a.Name(), b.Name()) < 0;
  return a.Id() < b.Id();
}

ResourceTree ResourceTree::Parse(std::span<const std::uint8_t> section, std::uint32_t section_rva) {
  if (section.size() > kMaxSectionContent) Damaged("resource section is larger than 2 GiB");
  TreeParser parser(section, section_rva);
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

ResourceTree::Layout ResourceTree::LayOut(std::uint32_t section_rva) const {
  // First pass: where everything goes.
  std::uint64_t cursor = kDirectorySize + kEntrySize * types_.size();
  std::vector<std::uint64_t> type_dir(types_.size());
  for (std::size_t t = 0; t < types_.size(); ++t) {
    type_dir[t] = cursor;
    cursor += kDirectorySize + kEntrySize * types_[t].names.size();
  }
  std::vector<std::vector<std::uint64_t>> name_dir(types_.size());
  std::size_t leaf_count = 0;
  for (std::size_t t = 0; t < types_.size(); ++t) {
    for (const NameNode& name : types_[t].names) {
      name_dir[t].push_back(cursor);
      cursor += kDirectorySize + kEntrySize * name.leaves.size();
      leaf_count += name.leaves.size();
    }
  }
  const std::uint64_t data_entries = cursor;
  cursor += kDataEntrySize * leaf_count;

  std::vector<std::uint64_t> type_string(types_.size(), 0);
  std::vector<std::vector<std::uint64_t>> name_string(types_.size());
  for (std::size_t t = 0; t < types_.size(); ++t) {
    if (types_[t].id.IsName()) {
      type_string[t] = cursor;
      cursor += 2 + 2 * std::uint64_t{types_[t].id.Name().size()};
    }
  }
  for (std::size_t t = 0; t < types_.size(); ++t) {
    for (const NameNode& name : types_[t].names) {
      name_string[t].push_back(cursor);
      if (name.id.IsName()) cursor += 2 + 2 * std::uint64_t{name.id.Name().size()};
    }
  }
  std::vector<std::uint64_t> data_at;
  data_at.reserve(leaf_count);
  for (const TypeNode& type : types_) {
    for (const NameNode& name : type.names) {
      for (const Leaf& leaf : name.leaves) {
        cursor = AlignUp(cursor, kDataAlignment);
        data_at.push_back(cursor);
        cursor += leaf.data.size();
      }
    }
  }
  if (cursor > kMaxSectionContent || std::uint64_t{section_rva} + cursor > 0xffffffffu) {
    throw PeError("cannot rewrite the PE image: the resources (" + std::to_string(cursor) +
                  " bytes) do not fit a resource section");
  }

  // Second pass: the bytes before the first data. Padding stays zero, so
  // equal trees give equal bytes.
  Layout layout;
  layout.size = cursor;
  layout.data.reserve(leaf_count);
  std::vector<std::uint8_t>& out = layout.head;
  out.assign(static_cast<std::size_t>(leaf_count != 0 ? data_at.front() : cursor), 0);
  const auto put_string = [&out](std::uint64_t at, const std::u16string& text) {
    detail::Put16(out, at, static_cast<std::uint16_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) detail::Put16(out, at + 2 + 2 * i, text[i]);
  };
  const auto name_field = [](const ResourceId& id, std::uint64_t string_at) {
    return id.IsName() ? (kHighBit | static_cast<std::uint32_t>(string_at)) : std::uint32_t{id.Id()};
  };

  auto [root_named, root_ids] = CountKinds(types_);
  WriteDirectory(out, 0, root_, root_named, root_ids);
  std::size_t leaf_index = 0;
  for (std::size_t t = 0; t < types_.size(); ++t) {
    const TypeNode& type = types_[t];
    const std::uint64_t entry = kDirectorySize + kEntrySize * t;
    detail::Put32(out, entry, name_field(type.id, type_string[t]));
    detail::Put32(out, entry + 4, kHighBit | static_cast<std::uint32_t>(type_dir[t]));
    if (type.id.IsName()) put_string(type_string[t], type.id.Name());

    auto [named, ids] = CountKinds(type.names);
    WriteDirectory(out, type_dir[t], type.header, named, ids);
    for (std::size_t n = 0; n < type.names.size(); ++n) {
      const NameNode& name = type.names[n];
      const std::uint64_t name_entry = type_dir[t] + kDirectorySize + kEntrySize * n;
      detail::Put32(out, name_entry, name_field(name.id, name_string[t][n]));
      detail::Put32(out, name_entry + 4, kHighBit | static_cast<std::uint32_t>(name_dir[t][n]));
      if (name.id.IsName()) put_string(name_string[t][n], name.id.Name());

      WriteDirectory(out, name_dir[t][n], name.header, 0, static_cast<std::uint16_t>(name.leaves.size()));
      for (std::size_t l = 0; l < name.leaves.size(); ++l, ++leaf_index) {
        const Leaf& leaf = name.leaves[l];
        const std::uint64_t lang_entry = name_dir[t][n] + kDirectorySize + kEntrySize * l;
        const std::uint64_t data_entry = data_entries + kDataEntrySize * leaf_index;
        detail::Put32(out, lang_entry, leaf.language);
        detail::Put32(out, lang_entry + 4, static_cast<std::uint32_t>(data_entry));
        detail::Put32(out, data_entry, static_cast<std::uint32_t>(section_rva + data_at[leaf_index]));
        detail::Put32(out, data_entry + 4, static_cast<std::uint32_t>(leaf.data.size()));
        detail::Put32(out, data_entry + 8, leaf.codepage);
        detail::Put32(out, data_entry + 12, leaf.reserved);
        layout.data.push_back({data_at[leaf_index], leaf.data, &leaf});
      }
    }
  }
  return layout;
}

std::vector<std::uint8_t> ResourceTree::Build(std::uint32_t section_rva) const {
  const Layout layout = LayOut(section_rva);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(layout.size), 0);
  detail::PutBytes(out, 0, layout.head);
  for (const Layout::Piece& piece : layout.data) detail::PutBytes(out, piece.offset, piece.bytes);
  return out;
}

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

void ResourceTree::Put(const ResourceId& type, const ResourceId& name, Leaf leaf) {
  auto type_it = std::lower_bound(types_.begin(), types_.end(), type,
                                  [](const TypeNode& node, const ResourceId& id) { return ResourceIdLess(node.id, id); });
  if (type_it == types_.end() || !(type_it->id == type)) {
    if (CountOfKind(types_, type) >= 0xffff) throw PeError("cannot add a resource: too many resource types");
    type_it = types_.insert(type_it, TypeNode{type, {}, {}});
  }
  auto& names = type_it->names;
  auto name_it = std::lower_bound(names.begin(), names.end(), name,
                                  [](const NameNode& node, const ResourceId& id) { return ResourceIdLess(node.id, id); });
  if (name_it == names.end() || !(name_it->id == name)) {
    if (CountOfKind(names, name) >= 0xffff) {
      throw PeError("cannot add a resource: too many resources of type " + type.ToString());
    }
    name_it = names.insert(name_it, NameNode{name, {}, {}});
  }
  auto& leaves = name_it->leaves;
  auto leaf_it = std::lower_bound(leaves.begin(), leaves.end(), leaf.language,
                                  [](const Leaf& node, std::uint16_t language) { return node.language < language; });
  if (leaf_it != leaves.end() && leaf_it->language == leaf.language) {
    *leaf_it = std::move(leaf);
  } else {
    if (leaves.size() >= 0xffff) throw PeError("cannot add a resource: too many languages of " + name.ToString());
    leaves.insert(leaf_it, std::move(leaf));
  }
}

bool ResourceTree::Erase(const ResourceId& type, const ResourceId& name, std::uint16_t language) {
  for (auto type_it = types_.begin(); type_it != types_.end(); ++type_it) {
    if (!(type_it->id == type)) continue;
    for (auto name_it = type_it->names.begin(); name_it != type_it->names.end(); ++name_it) {
      if (!(name_it->id == name)) continue;
      auto& leaves = name_it->leaves;
      const auto leaf_it = std::find_if(leaves.begin(), leaves.end(),
                                        [language](const Leaf& leaf) { return leaf.language == language; });
      if (leaf_it == leaves.end()) return false;
      leaves.erase(leaf_it);
      if (leaves.empty()) type_it->names.erase(name_it);
      if (type_it->names.empty()) types_.erase(type_it);
      return true;
    }
    return false;
  }
  return false;
}

std::uint16_t ResourceTree::PredominantLanguage() const {
  std::map<std::uint16_t, std::size_t> uses;
  for (const TypeNode& type : types_) {
    for (const NameNode& name : type.names) {
      for (const Leaf& leaf : name.leaves) ++uses[leaf.language];
    }
  }
  std::uint16_t best = 0;
  std::size_t best_uses = 0;
  for (const auto& [language, count] : uses) {  // ascending, so a tie keeps the lower language
    if (count > best_uses) {
      best = language;
      best_uses = count;
    }
  }
  return best;
}

}  // namespace sfx::pe
