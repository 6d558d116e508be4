// Joining CRC-32s of pieces summed apart.
#pragma once

#include <cstdint>

namespace sfx {

// The CRC-32 (payload/checksums.h) of A followed by B, from the CRC-32 of A,
// that of B and B's length: the CRC of a file whose pieces were summed on
// other threads, in the order they follow one another.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);

}  // namespace sfx
