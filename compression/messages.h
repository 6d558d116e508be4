// Every text the compression module raises, in one place.
#pragma once

namespace sfx::msg {

inline constexpr const char kLzrwNoMemory[] = "LZRW1KH : no memory for HASH table";
inline constexpr const char kWrongFileType[] = "Wrong file type";
inline constexpr const char kCompressedDataDamaged[] = "Compressed data is damaged";
// 32784 is MaxEncodedBlockSize (32783 block bytes plus the flag byte) spelled out in the text, so
// it must change with that constant.
inline constexpr const char kChunkTooLong[] =
    "Compressed data is damaged: a chunk of %s bytes is longer than the largest block of 32784 bytes";
// Raised as a plain Exception, not EReadError, when either the decoder context or the round buffer
// cannot be allocated.
inline constexpr const char kZstdNoMemory[] = "Out of memory for the zstd decoder's window";
inline constexpr const char kCompressedStreamTooLarge[] =
    "Compressed data too large: the stream would exceed 2147483647 bytes";

}  // namespace sfx::msg
