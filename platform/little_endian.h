// Little-endian integers in byte buffers: the one spelling of byte order for
// every format here (component streams, the compressed stream, PE images).
// The pointers need no alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sfx {

// An unsigned integer of sizeof(T) bytes, lowest byte first. On a
// little-endian machine this is one unaligned load.
template <typename T>
inline T LoadLE(const uint8_t* p) {
  static_assert(std::is_unsigned_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    T v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) v = T(v | T(p[i]) << (8 * i));
    return v;
  }
}

template <typename T>
inline void StoreLE(uint8_t* p, T v) {
  static_assert(std::is_unsigned_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (unsigned i = 0; i < sizeof(T); ++i) p[i] = uint8_t(v >> (8 * i));
  }
}

inline uint16_t ReadLE16(const uint8_t* p) { return LoadLE<uint16_t>(p); }
inline uint32_t ReadLE32(const uint8_t* p) { return LoadLE<uint32_t>(p); }
inline void WriteLE16(uint8_t* p, uint16_t v) { StoreLE(p, v); }
inline void WriteLE32(uint8_t* p, uint32_t v) { StoreLE(p, v); }

}  // namespace sfx
