// Joining CRC-32s of pieces summed apart.
#pragma once

#include <cstdint>

namespace sfx {

// The CRC-32 (payload/checksums.h) of A followed by B, from the CRC-32 of A,
// that of B and B's length: the CRC of a file whose pieces were summed on
// other threads, in the order they follow one another.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);
// The same in two steps, for many joins of pieces of one length: the
// length's shift (taken once), then the join with it.
uint32_t Crc32Shift(uint64_t secondLength);
uint32_t Crc32CombineShifted(uint32_t first, uint32_t second, uint32_t shift);

}  // namespace sfx
