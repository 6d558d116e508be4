// The string table resource (type 6): strings by 16-bit id, as LoadString finds them.
//
// Strings are kept in blocks of 16: block n (the resource's id) holds the
// strings with ids (n - 1) * 16 to n * 16 - 1, each as a u16 count of
// UTF-16 units followed by the units, not zero-ended; an absent string has count 0.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace sfx::pe {

// Block id -> block data, for the strings given.
std::map<uint16_t, std::vector<uint8_t>> BuildStringBlocks(const std::map<uint16_t, std::u16string>& strings);
// The strings of block `blockId`; PeError if the block is damaged.
std::map<uint16_t, std::u16string> ParseStringBlock(uint16_t blockId, std::span<const uint8_t> data);

}  // namespace sfx::pe
