// String table blocks, built and read back.
#include "tools/pe/string_table.h"

#include "tools/pe/byte_io.h"

namespace sfx::pe {

std::map<std::uint16_t, std::vector<std::uint8_t>> BuildStringBlocks(
    const std::map<std::uint16_t, std::u16string>& strings) {
  std::map<std::uint16_t, std::map<std::uint16_t, const std::u16string*>> blocks;
  for (const auto& [id, text] : strings) blocks[std::uint16_t(id / 16 + 1)][std::uint16_t(id % 16)] = &text;
  std::map<std::uint16_t, std::vector<std::uint8_t>> out;
  for (const auto& [block, members] : blocks) {
    std::vector<std::uint8_t>& data = out[block];
    for (std::uint16_t slot = 0; slot < 16; ++slot) {
      const auto it = members.find(slot);
      const std::u16string empty;
      const std::u16string& text = it == members.end() ? empty : *it->second;
      if (text.size() > 0xFFFF) throw PeError("a string table text is longer than 65,535 units");
      data.push_back(std::uint8_t(text.size()));
      data.push_back(std::uint8_t(text.size() >> 8));
      for (char16_t unit : text) {
        data.push_back(std::uint8_t(unit));
        data.push_back(std::uint8_t(unit >> 8));
      }
    }
  }
  return out;
}

std::map<std::uint16_t, std::u16string> ParseStringBlock(std::uint16_t block_id, std::span<const std::uint8_t> data) {
  const detail::Reader in(data, "the string table block");
  std::map<std::uint16_t, std::u16string> strings;
  std::uint64_t at = 0;
  for (std::uint16_t slot = 0; slot < 16 && block_id > 0; ++slot) {
    const std::uint16_t count = in.U16(at, "string length");
    at += 2;
    std::u16string text;
    for (std::uint16_t i = 0; i < count; ++i, at += 2) text.push_back(char16_t(in.U16(at, "string")));
    if (count > 0) strings[std::uint16_t((block_id - 1) * 16 + slot)] = text;
  }
  return strings;
}

}  // namespace sfx::pe
