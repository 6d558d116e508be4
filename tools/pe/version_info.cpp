// Writes the VERSIONINFO tree node by node, each node's length patched once its children are in.
#include "tools/pe/version_info.h"

#include <cctype>

#include "tools/pe/byte_io.h"
#include "tools/pe/pe_error.h"

namespace sfx::pe {
namespace {

// Writes a version resource as nested nodes in one growing vector, and reads one back. Open leaves
// a node's length at zero and returns its start; Close fills the length in, so children must be
// closed before their parent. Reading runs the other way: ReadNode decodes one header and key
// within its parent's end, Children steps over siblings, and ParseVersionInfo descends from the
// root to the string entries. Alignment counts from offset 0 of the buffer.
void Align4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, uint16_t(v));
  Put16(out, uint16_t(v >> 16));
}
void PutText(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t unit : text) Put16(out, uint16_t(unit));
  Put16(out, 0);
}

// Opens a node: header and key, aligned for the value. Returns where it starts.
size_t Open(std::vector<uint8_t>& out, uint16_t valueLength, uint16_t type, std::u16string_view key) {
  // Padding goes in before the start is taken, so it counts towards the parent's length but not
  // the previous sibling's.
  Align4(out);
  const size_t start = out.size();
  Put16(out, 0);  // wLength, patched by Close
  Put16(out, valueLength);
  Put16(out, type);
  PutText(out, key);
  // VS_VERSION_INFO takes 6 + 32 = 38 bytes, so two zeros bring its value to offset 40.
  Align4(out);
  return start;
}
void Close(std::vector<uint8_t>& out, size_t start) {
  const size_t length = out.size() - start;
  if (length > 0xFFFF) throw PeError("the version information would be larger than 64 KB");
  out[start] = uint8_t(length);
  out[start + 1] = uint8_t(length >> 8);
}

uint32_t High(const uint16_t v[4]) { return uint32_t(v[0]) << 16 | v[1]; }
uint32_t Low(const uint16_t v[4]) { return uint32_t(v[2]) << 16 | v[3]; }

// One node read back: where its key, value and children lie.
struct Node {
  uint64_t start = 0, end = 0;  // end: start + wLength
  uint16_t valueLength = 0, type = 0;
  std::u16string key;
  uint64_t value = 0;  // the value's offset, aligned after the key
};

// `limit` is the parent's end, which no child may pass. The returned value offset can lie beyond
// the node's end when nothing follows the key, so loops that start from it compare with `end`
// first.
Node ReadNode(const detail::Reader& in, uint64_t start, uint64_t limit) {
  Node node;
  node.start = start;
  const uint16_t length = in.U16(start, "node length");
  node.end = start + length;
  // Six bytes are the three header fields. Requiring them also makes Children move forward at
  // every step, where a zero length would loop forever.
  if (length < 6 || node.end > limit) throw PeError("the version information has a node that does not fit");
  node.valueLength = in.U16(start + 2, "node");
  node.type = in.U16(start + 4, "node");
  uint64_t at = start + 6;
  for (;; at += 2) {
    if (at + 2 > node.end) throw PeError("the version information has a key without its end");
    const uint16_t unit = in.U16(at, "key");
    if (unit == 0) break;
    node.key.push_back(char16_t(unit));
  }
  node.value = detail::AlignUp(at + 2, 4);
  return node;
}

// The children of `node`, which start after its value.
std::vector<Node> Children(const detail::Reader& in, const Node& node, uint64_t valueBytes) {
  std::vector<Node> children;
  // A remainder under six bytes cannot hold a header and is passed over as padding.
  for (uint64_t at = detail::AlignUp(node.value + valueBytes, 4); at + 6 <= node.end;) {
    children.push_back(ReadNode(in, at, node.end));
    at = detail::AlignUp(children.back().end, 4);
  }
  return children;
}

}  // namespace

VersionInfo ParseVersionInfo(std::span<const uint8_t> data) {
  const detail::Reader in(data, "the version information");
  const Node root = ReadNode(in, 0, data.size());
  if (root.key != u"VS_VERSION_INFO") throw PeError("the version information does not start with VS_VERSION_INFO");
  VersionInfo info;
  // With a shorter fixed part both versions stay zero and the strings are still read.
  if (root.valueLength >= 52) {
    if (in.U32(root.value, "fixed part") != 0xFEEF04BD)
      throw PeError("the version information's fixed part is damaged");
    const uint32_t fileMs = in.U32(root.value + 8, "fixed part"), fileLs = in.U32(root.value + 12, "fixed part");
    const uint32_t productMs = in.U32(root.value + 16, "fixed part");
    const uint32_t productLs = in.U32(root.value + 20, "fixed part");
    const uint32_t parts[2][2] = {{fileMs, fileLs}, {productMs, productLs}};
    uint16_t* targets[2] = {info.fileVersion, info.productVersion};
    for (int v = 0; v < 2; ++v) {
      targets[v][0] = uint16_t(parts[v][0] >> 16);
      targets[v][1] = uint16_t(parts[v][0]);
      targets[v][2] = uint16_t(parts[v][1] >> 16);
      targets[v][3] = uint16_t(parts[v][1]);
    }
  }
  for (const Node& block : Children(in, root, root.valueLength)) {
    if (block.key != u"StringFileInfo") continue;
    for (const Node& table : Children(in, block, 0)) {
      for (const Node& entry : Children(in, table, 0)) {
        // A text value's length counts UTF-16 units; some writers count bytes, so the node's end bounds it too.
        std::u16string value;
        for (uint64_t at = entry.value; at + 2 <= entry.end && value.size() < entry.valueLength; at += 2) {
          const uint16_t unit = in.U16(at, "value");
          // Drops the terminating zero that the length includes, and anything behind an inner
          // zero.
          if (unit == 0) break;
          value.push_back(char16_t(unit));
        }
        info.strings.emplace_back(entry.key, value);
      }
    }
  }
  return info;
}

// On failure `out` may be partly filled: "1.70000" returns false with out[0] already 1.
bool ParseVersionNumbers(const std::string& text, uint16_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return part > 0;
    uint32_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      value = value * 10 + uint32_t(text[at++] - '0');
      // Checked after each digit, so the value never exceeds 655,359 and cannot overflow 32 bits,
      // however long the number.
      if (value > 65535) return false;
    }
    out[part] = uint16_t(value);
    // The dot is consumed only with a digit behind it, so "1.2." ends after the 2.
    if (at + 1 < text.size() && text[at] == '.' && std::isdigit(static_cast<unsigned char>(text[at + 1])))
      ++at;
    else
      return true;
  }
  return true;
}

std::vector<uint8_t> BuildVersionInfo(const VersionInfo& info) {
  std::vector<uint8_t> out;
  // The 52 is the thirteen Put32 calls below; readers look for the children behind that many
  // bytes, so both must change together.
  const size_t root = Open(out, 52, 0, u"VS_VERSION_INFO");
  Put32(out, 0xFEEF04BD);  // signature
  Put32(out, 0x00010000);  // structure version 1.0
  Put32(out, High(info.fileVersion));
  Put32(out, Low(info.fileVersion));
  Put32(out, High(info.productVersion));
  Put32(out, Low(info.productVersion));
  Put32(out, 0x3F);     // flags mask: every flag defined
  Put32(out, 0);        // flags: a release build
  Put32(out, 0x40004);  // VOS_NT_WINDOWS32
  Put32(out, 1);        // VFT_APP
  Put32(out, 0);        // subtype
  Put32(out, 0);        // date, high
  Put32(out, 0);        // date, low

  const size_t fileInfo = Open(out, 0, 1, u"StringFileInfo");
  const size_t table = Open(out, 0, 1, u"040904B0");  // US English, Unicode
  for (const auto& [key, value] : info.strings) {
    // The value's length counts UTF-16 units with the terminating zero.
    const size_t entry = Open(out, uint16_t(value.size() + 1), 1, key);
    PutText(out, value);
    Close(out, entry);
  }
  Close(out, table);
  Close(out, fileInfo);

  const size_t varInfo = Open(out, 0, 1, u"VarFileInfo");
  // The pair written here repeats the table's key 040904B0 (1200 is 0x04B0), by which readers find
  // the table.
  const size_t translation = Open(out, 4, 0, u"Translation");
  Put16(out, 0x0409);
  Put16(out, 1200);
  Close(out, translation);
  Close(out, varInfo);
  Close(out, root);
  return out;
}

}  // namespace sfx::pe
