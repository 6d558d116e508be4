// The PE image builder and header walker of the tests (see pe_image_builder.h).
#include "tests/support/pe_image_builder.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <stdexcept>

#include "platform/little_endian.h"

namespace sfx::test::pe {

namespace {
// Assembles small PE32 images in memory and reads headers, sections, resources and checksums back
// out of such images. BuildImage works from a Shape: it lists the sections, has
// WriteResourceSection produce the resource tree, assigns addresses, then writes headers, section
// data and optional trailers, and stores the checksum last. The reading side starts from Locate,
// which finds the header offsets that Sections, DataDir and ReferenceChecksum build on. Both sides
// share the range-checked Get and Set calls, which do not grow the buffer, so space must exist
// before a field is written. The key functions define the directory order that built or rewritten
// resources can be compared with.
void CheckRange(const Bytes& b, size_t at, size_t size) {
  // The first test keeps the subtraction in the second from wrapping, and subtracting instead of
  // adding keeps a huge offset from overflowing at + size.
  if (at > b.size() || size > b.size() - at) throw std::out_of_range("offset " + std::to_string(at) + " beyond the image");
}
}  // namespace

uint16_t Get16(const Bytes& b, size_t at) {
  CheckRange(b, at, 2);
  return ReadLE16(b.data() + at);
}
uint32_t Get32(const Bytes& b, size_t at) {
  CheckRange(b, at, 4);
  return ReadLE32(b.data() + at);
}
void Set16(Bytes& b, size_t at, uint16_t v) {
  CheckRange(b, at, 2);
  WriteLE16(b.data() + at, v);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
  CheckRange(b, at, 4);
  WriteLE32(b.data() + at, v);
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Only grows: a buffer already longer than size is left as it is, so padding cannot cut data off.
void PadTo(Bytes& b, size_t size) { b.resize(std::max(b.size(), size), 0); }
// Rounds up by integer division, so a need not be a power of two but must not be 0. Align(0x181,
// 0x200) gives 0x200, a multiple stays as it is, and 0 stays 0.
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  // i * 13 alone would repeat every 256 bytes; adding i >> 8 shifts each further stretch by one,
  // so byte 0 is seed and byte 256 is seed + 1. Data copied from the wrong place therefore shows
  // up.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return b;
}

// Follows the offset at 0x3c to the PE signature, skips its 4 bytes and the 20-byte COFF header,
// and takes the section table's place from the stored optional header size. For a built image that
// gives coff 0x84, opt 0x98 and table 0x178. The signatures themselves are not checked.
Layout Locate(const Bytes& b) {
  const size_t pe = Get32(b, 0x3c);
  Layout l;
  l.coff = pe + 4;
  l.opt = l.coff + 20;
  l.table = l.opt + Get16(b, l.coff + 16);
  l.sections = Get16(b, l.coff + 2);
  return l;
}
uint32_t Opt32(const Bytes& b, size_t field) { return Get32(b, Locate(b).opt + field); }
size_t ChecksumOffset(const Bytes& b) { return Locate(b).opt + kOptCheckSum; }
std::pair<uint32_t, uint32_t> DataDir(const Bytes& b, int index) {
  // In PE32 the directories start 96 bytes into the optional header and take 8 bytes each, so
  // index 2 (resources) is at opt + 112. The index is not compared with the directory count.
  const size_t at = Locate(b).opt + 96 + 8 * size_t(index);
  return {Get32(b, at), Get32(b, at + 4)};
}

std::vector<SectionRow> Sections(const Bytes& b) {
  const Layout l = Locate(b);
  std::vector<SectionRow> rows;
  for (size_t i = 0; i < l.sections; ++i) {
    const size_t h = l.table + 40 * i;
    SectionRow s;
    // A name that fills all 8 bytes has no terminating zero, so the loop needs both conditions.
    for (size_t c = 0; c < 8 && b.at(h + c) != 0; ++c) s.name.push_back(static_cast<char>(b.at(h + c)));
    s.vsize = Get32(b, h + 8);
    s.va = Get32(b, h + 12);
    s.rawSize = Get32(b, h + 16);
    s.rawPtr = Get32(b, h + 20);
    s.chars = Get32(b, h + 36);
    s.header = h;
    rows.push_back(s);
  }
  return rows;
}
// The result refers into rows, so the vector must outlive it: keep the result of Sections in a
// variable rather than passing the call directly. With duplicate names the first row wins.
const SectionRow& Named(const std::vector<SectionRow>& rows, const std::string& name) {
  for (const SectionRow& s : rows) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no section " + name);
}
// Includes the padding up to the file alignment: the 0x40 bytes of a built .data come back as
// 0x200. The row must describe this same image, since its pointer and size are used as they are.
Bytes RawData(const Bytes& b, const SectionRow& s) {
  return Bytes(b.data() + s.rawPtr, b.data() + s.rawPtr + s.rawSize);
}
Bytes MappedData(const Bytes& b, const SectionRow& s) {
  // The smaller size drops file padding (.text gives 0x180 bytes, not 0x200). Where the virtual
  // size is the larger one, the zeros the loader would add are not included.
  return Bytes(b.data() + s.rawPtr, b.data() + s.rawPtr + std::min(s.vsize, s.rawSize));
}

uint32_t ReferenceChecksum(const Bytes& file) {
  const size_t field = ChecksumOffset(file);
  const auto at = [&](size_t i) -> uint64_t {
    // The checksum field counts as 0, so the result is the same before and after it is stored.
    // Positions past the end count as 0 too, which completes the last word of a file of odd
    // length.
    return (i >= file.size() || (i >= field && i < field + 4)) ? 0 : file[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) sum += at(i) | (at(i + 1) << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  // The folded sum fits 16 bits (0x1fffe becomes 0xffff), and the file length is then added to it
  // as a full 32-bit number.
  return static_cast<uint32_t>(sum + file.size());
}

// ---------------------------------------------------------------- resources

std::ostream& operator<<(std::ostream& os, const Res& r) {
  return os << r.type << "/" << r.name << "/" << r.language << " cp " << r.codepage << " (" << r.data.size() << " bytes)";
}
bool IsId(const std::string& key) { return !key.empty() && key[0] == '#'; }
// "#24" gives 24. Call it only where IsId holds; std::stoi throws when no digits follow the mark.
uint16_t IdOf(const std::string& key) { return static_cast<uint16_t>(std::stoi(key.substr(1))); }

std::string Upper(std::string s) {
  for (char& c : s) {
    // char may be signed, and then the comparisons with 0xe0 and above could not hold. 0xf7 is the
    // division sign and has no upper case; 0xff is left alone because its capital lies outside
    // Latin-1.
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 0xe0 && u <= 0xfe && u != 0xf7)) c = static_cast<char>(u - 0x20);
  }
  return s;
}
bool KeyLess(const std::string& a, const std::string& b) {
  if (IsId(a) != IsId(b)) return !IsId(a);
  // Ids compare as numbers, so #3 comes before #10; as text it would be the other way round.
  if (IsId(a)) return IdOf(a) < IdOf(b);
  const std::string ua = Upper(a), ub = Upper(b);
  // Names that differ only in case fall back to their exact bytes, so two different names still
  // have a definite order.
  return ua != ub ? ua < ub : a < b;
}
std::vector<Res> SortedLikeWindows(std::vector<Res> list) {
  // Stable, so entries equal in type, name and language keep their given order. The default list
  // comes out as CUSTOM, #3, #10 with TFORM1 before TFRMFILES, #14, #24.
  std::stable_sort(list.begin(), list.end(), [](const Res& a, const Res& b) {
    if (a.type != b.type) return KeyLess(a.type, b.type);
    if (a.name != b.name) return KeyLess(a.name, b.name);
    return a.language < b.language;
  });
  return list;
}

// ---------------------------------------------------------------- the builder

Bytes WriteResourceSection(const std::vector<Res>& resources, uint32_t rva, TreeOffsets& offsets) {
  // The section is made in two passes: the resources are grouped and the places of directories and
  // data entries computed, then the tree is written with the offsets known. The leaves point into
  // the caller's list, so no data is copied until the end.
  struct NameGroup {
    std::string key;
    std::vector<const Res*> leaves;
  };
  struct TypeGroup {
    std::string key;
    std::vector<NameGroup> names;
  };
  std::vector<TypeGroup> types;
  for (const Res& r : resources) {
    // Groups are found by key, not by adjacency, and stand in order of first appearance. insert
    // returns a fresh iterator, which is needed because growing the vector invalidates the old
    // one.
    auto t = std::find_if(types.begin(), types.end(), [&](const TypeGroup& g) { return g.key == r.type; });
    if (t == types.end()) t = types.insert(types.end(), TypeGroup{r.type, {}});
    auto n = std::find_if(t->names.begin(), t->names.end(), [&](const NameGroup& g) { return g.key == r.name; });
    if (n == t->names.end()) n = t->names.insert(t->names.end(), NameGroup{r.name, {}});
    n->leaves.push_back(&r);
  }
  const auto namedFirst = [](auto& list) {
    // A stable partition moves names ahead of ids without sorting either half: the default types
    // become CUSTOM, #24, #3, #10, #14.
    std::stable_partition(list.begin(), list.end(), [](const auto& g) { return !IsId(g.key); });
  };
  namedFirst(types);
  for (auto& t : types) namedFirst(t.names);

  // A directory is a 16-byte header plus 8 bytes per entry. With the five default types the root
  // takes 56 bytes, so the CUSTOM type directory is at 56, its name directory at 80 and the next
  // type at 104.
  uint32_t cursor = 16 + 8 * static_cast<uint32_t>(types.size());
  std::vector<uint32_t> typeAt, nameAt;
  size_t leaves = 0;
  for (const auto& t : types) {
    typeAt.push_back(cursor);
    cursor += 16 + 8 * static_cast<uint32_t>(t.names.size());
    for (const auto& n : t.names) {
      nameAt.push_back(cursor);
      cursor += 16 + 8 * static_cast<uint32_t>(n.leaves.size());
      leaves += n.leaves.size();
    }
  }
  const uint32_t entriesAt = cursor;
  cursor += 16 * static_cast<uint32_t>(leaves);
  std::vector<std::pair<uint32_t, std::string>> strings;
  // An id is the entry value itself. A name reserves a length word and two bytes per character at
  // the cursor and returns that offset with the top bit set; the characters are written later. The
  // first default name lands at 424, giving 0x800001a8.
  const auto stringFor = [&](const std::string& key) -> uint32_t {
    if (IsId(key)) return IdOf(key);
    strings.emplace_back(cursor, key);
    const uint32_t at = cursor;
    cursor += 2 + 2 * static_cast<uint32_t>(key.size());
    return 0x80000000u | at;
  };

  // Holds the directories and data entries only, because no string has been reserved yet. The
  // strings move the cursor during the loop below, and the buffer is enlarged after it.
  Bytes out(cursor, 0);
  const auto dir = [&](uint32_t at, size_t named, size_t ids) {
    Set32(out, at + 4, 0x5eed0001);  // a time stamp the rewrite must keep
    Set16(out, at + 12, static_cast<uint16_t>(named));
    Set16(out, at + 14, static_cast<uint16_t>(ids));
  };
  const auto countNamed = [](const auto& list) {
    return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](const auto& g) { return !IsId(g.key); }));
  };
  dir(0, countNamed(types), types.size() - countNamed(types));
  // Both indexes run on across types, matching the flat order in which the first pass filled
  // nameAt and counted leaves.
  size_t nameIndex = 0, leafIndex = 0;
  std::vector<std::pair<uint32_t, const Res*>> dataPlaces;
  for (size_t t = 0; t < types.size(); ++t) {
    Set32(out, 16 + 8 * t, stringFor(types[t].key));
    // The top bit says that the offset leads to another directory; the language entries below
    // leave it clear because they lead to a data entry.
    Set32(out, 16 + 8 * t + 4, 0x80000000u | typeAt[t]);
    dir(typeAt[t], countNamed(types[t].names), types[t].names.size() - countNamed(types[t].names));
    for (size_t n = 0; n < types[t].names.size(); ++n, ++nameIndex) {
      const NameGroup& g = types[t].names[n];
      Set32(out, typeAt[t] + 16 + 8 * n, stringFor(g.key));
      Set32(out, typeAt[t] + 16 + 8 * n + 4, 0x80000000u | nameAt[nameIndex]);
      dir(nameAt[nameIndex], 0, g.leaves.size());
      for (size_t l = 0; l < g.leaves.size(); ++l, ++leafIndex) {
        const uint32_t entry = entriesAt + 16 * static_cast<uint32_t>(leafIndex);
        Set32(out, nameAt[nameIndex] + 16 + 8 * l, g.leaves[l]->language);
        Set32(out, nameAt[nameIndex] + 16 + 8 * l + 4, entry);
        dataPlaces.emplace_back(entry, g.leaves[l]);
        offsets.dataEntries.push_back(entry);
      }
    }
  }
  out.resize(cursor, 0);
  for (const auto& [at, text] : strings) {
    Set16(out, at, static_cast<uint16_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
      // Each character becomes one 16-bit unit, with no terminator. Going through unsigned char
      // keeps 0xe4 from turning into 0xffe4.
      Set16(out, at + 2 + 2 * i, static_cast<unsigned char>(text[i]));
    }
    offsets.strings.push_back(at);
  }
  for (const auto& [entry, r] : dataPlaces) {
    PadTo(out, Align(static_cast<uint32_t>(out.size()), 4));
    // A data entry holds an image address, not a section offset, hence the added rva. With the
    // default list and rva 0x3000 the first data is at offset 472, so the entry says 0x31d8.
    Set32(out, entry, rva + static_cast<uint32_t>(out.size()));
    Set32(out, entry + 4, static_cast<uint32_t>(r->data.size()));
    Set32(out, entry + 8, r->codepage);
    Append(out, r->data);
  }
  offsets.typeDirs = typeAt;
  offsets.nameDirs = nameAt;
  return out;
}

std::vector<Res> DefaultResources() {
  return {
      {"#24", "#1", 1033, 0, Text("<assembly manifestVersion=\"1.0\"/>")},
      {"#3", "#1", 1033, 0, Pattern(48, 1)},
      {"#10", "TFRMFILES", 1033, 0, Pattern(300, 2)},
      {"#10", "TFORM1", 1031, 1252, Pattern(50, 3)},
      {"#14", "#1", 1033, 0, Pattern(20, 4)},
      {"CUSTOM", "#7", 0, 0, Text("other")},
  };
}




Built BuildImage(const Shape& shape) {
  struct Sec {
    std::string name;
    uint32_t chars;
    Bytes data;
    uint32_t vsize;
  };
  Built built;
  std::vector<Sec> secs;
  secs.push_back({".text", 0x60000020, Pattern(0x180, 9), 0x180});
  Bytes data(0x40, 0);
  Set32(data, 0, 0x00401010);  // a pointer into .text: relocated at load time
  secs.push_back({".data", 0xc0000040, data, 0x40});
  // The tree needs its address before the layout loop runs, so this must equal what the loop
  // assigns: .text and .data fill one page each from 0x1000. A new or larger section ahead of
  // .rsrc would break the match.
  const uint32_t rsrcVa = 0x3000;
  if (shape.resourceSection) {
    Bytes rsrc = WriteResourceSection(shape.resources, rsrcVa, built.tree);
    secs.push_back({".rsrc", 0x40000040, rsrc, static_cast<uint32_t>(rsrc.size())});
  }
  if (shape.codeAfterResources) secs.push_back({".late", 0x60000020, Pattern(0x10, 5), 0x10});
  secs.push_back({".reloc", 0x42000040, {}, 0});
  if (shape.debugAfterReloc) secs.push_back({".debug", 0x42000040, Pattern(0x230, 6), 0x230});

  // Addresses first, since the relocation blocks name them.
  std::vector<uint32_t> va(secs.size());
  uint32_t next = kSectionAlignment;
  for (size_t i = 0; i < secs.size(); ++i) {
    va[i] = next;
    // The blocks are made when the loop gets here, before the size is used to advance next, so a
    // section behind .reloc gets the right address.
    if (secs[i].name == ".reloc") {
      Bytes relocs;
      const auto block = [&relocs](uint32_t page, std::vector<uint16_t> entries) {
        if (entries.size() % 2 != 0) entries.push_back(0);  // 4-byte blocks, as linkers pad them
        const size_t at = relocs.size();
        relocs.resize(at + 8 + 2 * entries.size(), 0);
        Set32(relocs, at, page);
        Set32(relocs, at + 4, static_cast<uint32_t>(8 + 2 * entries.size()));
        for (size_t e = 0; e < entries.size(); ++e) Set16(relocs, at + 8 + 2 * e, entries[e]);
      };
      // The top four bits of an entry are the type (3, a 32-bit address) and the rest the offset
      // in the page: 0x3010 means 0x1010. Three entries are padded to four, making a block of 16
      // bytes.
      block(0x1000, {0x3010, 0x3020, 0x3100});
      block(0x2000, {0x3000});
      if (shape.relocIntoResources) block(rsrcVa, {0x3008});
      secs[i].data = relocs;
      secs[i].vsize = static_cast<uint32_t>(relocs.size());
    }
    next += Align(std::max<uint32_t>(secs[i].vsize, 1), kSectionAlignment);
  }
  const uint32_t sizeOfImage = next;

  // The headers are written in place, so sizeOfHeaders must leave room for the section table,
  // which starts at 0x178 and takes 40 bytes per section; six sections end at 0x268.
  Bytes image(shape.sizeOfHeaders, 0);
  Set16(image, 0, 0x5a4d);
  Set32(image, 0x3c, 0x80);
  Set32(image, 0x80, 0x00004550);
  const size_t coff = 0x84, opt = coff + 20, table = opt + 224;
  Set16(image, coff, 0x14c);
  Set16(image, coff + 2, static_cast<uint16_t>(secs.size()));
  Set32(image, coff + 4, 0x5eed5eed);
  Set16(image, coff + 16, 224);
  Set16(image, coff + 18, 0x0102);
  Set16(image, opt, 0x10b);
  Set32(image, opt + 4, 0x200);
  Set32(image, opt + 16, 0x1000);
  Set32(image, opt + 20, 0x1000);
  Set32(image, opt + 24, 0x2000);
  Set32(image, opt + 28, 0x400000);
  Set32(image, opt + 32, kSectionAlignment);
  Set32(image, opt + 36, kFileAlignment);
  Set16(image, opt + 40, 4);
  Set16(image, opt + 48, 4);
  Set32(image, opt + kOptSizeOfImage, sizeOfImage);
  Set32(image, opt + kOptSizeOfHeaders, shape.sizeOfHeaders);
  Set16(image, opt + 68, 2);
  Set16(image, opt + 70, 0x0140);
  Set32(image, opt + 72, 0x200000);
  Set32(image, opt + 76, 0x1000);
  Set32(image, opt + 80, 0x100000);
  Set32(image, opt + 84, 0x1000);
  Set32(image, opt + 92, 16);

  uint32_t initialized = 0;
  PadTo(image, Align(static_cast<uint32_t>(image.size()), kFileAlignment));
  for (size_t i = 0; i < secs.size(); ++i) {
    const size_t h = table + 40 * i;
    for (size_t c = 0; c < secs[i].name.size(); ++c) image.at(h + c) = static_cast<uint8_t>(secs[i].name[c]);
    const uint32_t raw = Align(static_cast<uint32_t>(secs[i].data.size()), kFileAlignment);
    // Taken before the data is appended: the current end of the image is the section's file
    // offset, and the padding after each section keeps the next one aligned.
    const auto at = static_cast<uint32_t>(image.size());
    Set32(image, h + 8, secs[i].vsize);
    Set32(image, h + 12, va[i]);
    Set32(image, h + 16, raw);
    Set32(image, h + 20, at);
    Set32(image, h + 36, secs[i].chars);
    Append(image, secs[i].data);
    PadTo(image, at + raw);
    // 0x40 marks initialized data, so the code sections stay out of this sum of padded sizes.
    if (secs[i].chars & 0x40) initialized += raw;
    if (secs[i].name == ".rsrc") {
      built.rsrcFile = at;
      built.rsrcVa = va[i];
      Set32(image, opt + 96 + 8 * 2, va[i]);
      Set32(image, opt + 96 + 8 * 2 + 4, secs[i].vsize);
    }
    if (secs[i].name == ".reloc") {
      Set32(image, opt + 96 + 8 * 5, va[i]);
      Set32(image, opt + 96 + 8 * 5 + 4, secs[i].vsize);
    }
  }
  Set32(image, opt + kOptSizeOfInitializedData, initialized);
  built.sectionsEnd = static_cast<uint32_t>(image.size());
  if (shape.symbols) {
    built.symbolsAt = static_cast<uint32_t>(image.size());
    Set32(image, coff + 8, built.symbolsAt);
    Set32(image, coff + 12, 3);
    Append(image, Pattern(3 * 18, 7));
    built.stringsAt = static_cast<uint32_t>(image.size());
    const Bytes names = Text("a_long_symbol_name");
    // The table's first four bytes hold its length including themselves: 4 + 18 characters + 1
    // zero = 23.
    Bytes strings(4, 0);
    Append(strings, names);
    strings.push_back(0);
    Set32(strings, 0, static_cast<uint32_t>(strings.size()));
    Append(image, strings);
    built.symbolsEnd = static_cast<uint32_t>(image.size());
  }
  if (shape.certificate) {
    PadTo(image, Align(static_cast<uint32_t>(image.size()), 8));
    Bytes cert(8, 0);
    Append(cert, Pattern(0x50, 8));
    Set32(cert, 0, static_cast<uint32_t>(cert.size()));
    Set16(cert, 4, 0x0200);
    Set16(cert, 6, 0x0002);
    // Unlike the other directories, this one holds a file offset rather than an image address,
    // since certificates are not mapped.
    Set32(image, opt + 96 + 8 * 4, static_cast<uint32_t>(image.size()));
    Set32(image, opt + 96 + 8 * 4 + 4, static_cast<uint32_t>(cert.size()));
    Append(image, cert);
  }
  Append(image, shape.overlay);
  // Must stay the last write to the image, because it covers the overlay and the directory entries
  // set above.
  Set32(image, opt + kOptCheckSum, ReferenceChecksum(image));
  built.image = std::move(image);
  return built;
}

}  // namespace sfx::test::pe
