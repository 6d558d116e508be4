// Writes the VERSIONINFO tree node by node, each node's length patched once its children are in.
#include "tools/pe/version_info.h"

#include <cctype>

namespace sfx::pe {
namespace {

void Align4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, std::uint16_t(v));
  Put16(out, std::uint16_t(v >> 16));
}
void PutText(std::vector<std::uint8_t>& out, std::u16string_view text) {
  for (char16_t unit : text) Put16(out, std::uint16_t(unit));
  Put16(out, 0);
}

// Opens a node: header and key, aligned for the value. Returns where it starts.
std::size_t Open(std::vector<std::uint8_t>& out, std::uint16_t valueLength, std::uint16_t type,
                 std::u16string_view key) {
  Align4(out);
  const std::size_t start = out.size();
  Put16(out, 0);  // wLength, patched by Close
  Put16(out, valueLength);
  Put16(out, type);
  PutText(out, key);
  Align4(out);
  return start;
}
void Close(std::vector<std::uint8_t>& out, std::size_t start) {
  const std::size_t length = out.size() - start;
  out[start] = std::uint8_t(length);
  out[start + 1] = std::uint8_t(length >> 8);
}

std::uint32_t High(const std::uint16_t v[4]) { return std::uint32_t(v[0]) << 16 | v[1]; }
std::uint32_t Low(const std::uint16_t v[4]) { return std::uint32_t(v[2]) << 16 | v[3]; }

}  // namespace

bool ParseVersionNumbers(const std::string& text, std::uint16_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return part > 0;
    std::uint32_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      value = value * 10 + std::uint32_t(text[at++] - '0');
      if (value > 65535) return false;
    }
    out[part] = std::uint16_t(value);
    if (at + 1 < text.size() && text[at] == '.' && std::isdigit(static_cast<unsigned char>(text[at + 1])))
      ++at;
    else
      return true;
  }
  return true;
}

std::vector<std::uint8_t> BuildVersionInfo(const VersionInfo& info) {
  std::vector<std::uint8_t> out;
  const std::size_t root = Open(out, 52, 0, u"VS_VERSION_INFO");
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

  const std::size_t fileInfo = Open(out, 0, 1, u"StringFileInfo");
  const std::size_t table = Open(out, 0, 1, u"040904B0");  // US English, Unicode
  for (const auto& [key, value] : info.strings) {
    // The value's length counts UTF-16 units with the terminating zero.
    const std::size_t entry = Open(out, std::uint16_t(value.size() + 1), 1, key);
    PutText(out, value);
    Close(out, entry);
  }
  Close(out, table);
  Close(out, fileInfo);

  const std::size_t varInfo = Open(out, 0, 1, u"VarFileInfo");
  const std::size_t translation = Open(out, 4, 0, u"Translation");
  Put16(out, 0x0409);
  Put16(out, 1200);
  Close(out, translation);
  Close(out, varInfo);
  Close(out, root);
  return out;
}

}  // namespace sfx::pe
