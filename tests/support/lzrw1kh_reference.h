// A plain, step-by-step LZRW1KH coder kept beside the fast one as its yardstick.
//
// Written for obviousness, not speed: every counter is a 16-bit value as in
// the method's own description, the hash table is a local array of signed
// entries, and the last two positions of a block are hashed with 0 as fill
// (the fast coder does not search there; the output must not differ).
#pragma once

#include <cstdint>
#include <optional>

namespace sfx::reference {

// Same contract as sfx::CompressBlock; dest needs n + 6 bytes.
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n);

// The expansion of one block into dest (32783 bytes), or nothing when the
// block is malformed: an item or control word cut off by the end (a control
// word after the first always announces an item), a copy reaching before the
// start, more than 32783 bytes of output.
std::optional<uint16_t> DecompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length);

}  // namespace sfx::reference
