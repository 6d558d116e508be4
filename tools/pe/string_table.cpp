// String table blocks, built and read back.
#include "tools/pe/string_table.h"

#include "tools/pe/byte_io.h"

namespace sfx::pe {

// Groups texts by id into blocks of sixteen slots and unpacks one block again. Building first
// collects pointers into the caller's map by block and slot, then writes all sixteen slots in
// order, an absent one as a zero count. Parsing walks the same counts and works out each id from
// block and slot, so an empty text comes back as absent.
std::map<uint16_t, std::vector<uint8_t>> BuildStringBlocks(const std::map<uint16_t, std::u16string>& strings) {
  std::map<uint16_t, std::map<uint16_t, const std::u16string*>> blocks;
  // Id 37 goes to block 3, slot 5; ParseStringBlock gets it back as (3 - 1) * 16 + 5.
  for (const auto& [id, text] : strings) blocks[uint16_t(id / 16 + 1)][uint16_t(id % 16)] = &text;
  std::map<uint16_t, std::vector<uint8_t>> out;
  for (const auto& [block, members] : blocks) {
    std::vector<uint8_t>& data = out[block];
    for (uint16_t slot = 0; slot < 16; ++slot) {
      const auto it = members.find(slot);
      const std::u16string empty;
      const std::u16string& text = it == members.end() ? empty : *it->second;
      if (text.size() > 0xFFFF) throw PeError("a string table text is longer than 65,535 units");
      data.push_back(uint8_t(text.size()));
      data.push_back(uint8_t(text.size() >> 8));
      for (char16_t unit : text) {
        data.push_back(uint8_t(unit));
        data.push_back(uint8_t(unit >> 8));
      }
    }
  }
  return out;
}

std::map<uint16_t, std::u16string> ParseStringBlock(uint16_t blockId, std::span<const uint8_t> data) {
  const detail::Reader in(data, "the string table block");
  std::map<uint16_t, std::u16string> strings;
  uint64_t at = 0;
  // Block numbers start at 1, so block 0 yields an empty map without reading.
  for (uint16_t slot = 0; slot < 16 && blockId > 0; ++slot) {
    const uint16_t count = in.U16(at, "string length");
    at += 2;
    std::u16string text;
    for (uint16_t i = 0; i < count; ++i, at += 2) text.push_back(char16_t(in.U16(at, "string")));
    if (count > 0) strings[uint16_t((blockId - 1) * 16 + slot)] = text;
  }
  return strings;
}

}  // namespace sfx::pe
