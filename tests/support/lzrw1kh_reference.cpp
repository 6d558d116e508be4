// The plain LZRW1KH coder: one step of the method per statement.
#include "tests/support/lzrw1kh_reference.h"

namespace sfx::reference {
namespace {

// Largest expanded block DecompressBlock will write; its output checks use this limit, so dest
// must hold that many bytes.
constexpr uint16_t kBlockBufferSize = 32783;

// Positions past the end read as 0, which lets FindMatch hash three bytes even at the last two
// positions.
uint8_t At(const uint8_t* source, uint16_t n, uint32_t i) { return i < n ? source[i] : 0; }

// Hashes the three bytes at x to one of 4096 slots, takes the position stored there and puts x in
// its place, even when no match results. Since different bytes can share a slot, the candidate is
// compared byte by byte. Distances stay below 4096 and lengths within 3 to 18 so that both fit one
// 16-bit item.
bool FindMatch(const uint8_t* source, uint16_t x, uint16_t n, int16_t* table, uint16_t& length,
               uint16_t& position) {
  const uint16_t v = uint16_t((((At(source, n, x) * 16) ^ At(source, n, x + 1)) * 16) ^ At(source, n, x + 2));
  const uint16_t h = uint16_t(((uint32_t(v) * 40543u) >> 4) & 0x0FFF);
  const int16_t e = table[h];
  table[h] = int16_t(x);
  if (e == -1 || int32_t(x) - int32_t(e) >= 4096) return false;
  uint16_t l = 0;
  while (l < 18 && x + l < n && source[x + l] == source[e + l]) ++l;
  if (l < 3) return false;
  length = l;
  position = uint16_t(e);
  return true;
}

}  // namespace

// In dest, byte 0 is the flag, z marks the space reserved for the current control word and y is
// the next free byte. c gathers one bit per item, k counts them, and a full word is written only
// when a 17th item follows.
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n) {
  int16_t table[4096];
  for (int16_t& entry : table) entry = -1;
  dest[0] = 0x40;
  uint16_t x = 0, y = 3, z = 1, k = 0, c = 0;
  // Stops once the output is longer than the input. An iteration begun at y == n can still add a
  // control word and a four-byte run, hence the n + 6 bytes dest needs.
  while (x < n && y <= n) {
    if (k == 16) {
      dest[z] = uint8_t(c >> 8);
      dest[z + 1] = uint8_t(c);
      z = y;
      y = uint16_t(y + 2);
      k = 0;
    }
    uint16_t r = 1;
    while (r < 4095 && x + r < n && source[x + r] == source[x]) ++r;
    uint16_t length = 0, position = 0;
    // The run length less 16 takes 12 bits: r = 300 gives 284, stored as 00 01 1C and then the
    // byte.
    if (r >= 16) {
      dest[y] = 0;
      dest[y + 1] = uint8_t((r - 16) >> 8);
      dest[y + 2] = uint8_t(r - 16);
      dest[y + 3] = source[x];
      y = uint16_t(y + 4);
      x = uint16_t(x + r);
      c = uint16_t(c * 2 + 1);
    } else if (FindMatch(source, x, n, table, length, position)) {
      // Distance 5 and length 7 give 0x0054. The distance is at least 1, so the top 12 bits are
      // never zero, which is how a run is told apart.
      const uint16_t word = uint16_t((x - position) * 16 + (length - 3));
      dest[y] = uint8_t(word >> 8);
      dest[y + 1] = uint8_t(word);
      y = uint16_t(y + 2);
      x = uint16_t(x + length);
      c = uint16_t(c * 2 + 1);
    } else {
      dest[y] = source[x];
      y = uint16_t(y + 1);
      x = uint16_t(x + 1);
      c = uint16_t(c * 2);
    }
    k = uint16_t(k + 1);
  }
  // Moves the first item's bit to the top, where the decoder starts: after literal, literal,
  // match, c is 1 and k is 3, giving 0x2000.
  c = uint16_t(c << (16 - k));
  dest[z] = uint8_t(c >> 8);
  dest[z + 1] = uint8_t(c);
  if (y <= n) return y;
  dest[0] = 0x80;
  for (uint16_t i = 0; i < n; ++i) dest[1 + i] = source[i];
  return uint16_t(n + 1);
}

std::optional<uint16_t> DecompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length) {
  if (length == 0) return 0;
  if (source[0] == 0x80) {
    if (length - 1 > kBlockBufferSize) return std::nullopt;
    for (uint16_t i = 1; i < length; ++i) dest[i - 1] = source[i];
    return uint16_t(length - 1);
  }
  if (length < 3) return std::nullopt;
  // The 32-bit counters keep sums such as y + count from wrapping before they are compared with a
  // limit.
  uint32_t x = 3, y = 0, k = 16;
  uint16_t c = uint16_t(source[1] << 8 | source[2]);
  while (x < length) {
    if (k == 0) {
      if (x + 2 > length) return std::nullopt;
      c = uint16_t(source[x] << 8 | source[x + 1]);
      x += 2;
      k = 16;
      if (x >= length) return std::nullopt;  // the item it announces is missing
    }
    if ((c & 0x8000) == 0) {
      if (y >= kBlockBufferSize) return std::nullopt;
      dest[y++] = source[x++];
    } else {
      if (x + 2 > length) return std::nullopt;
      const uint32_t d = source[x] * 16u + (source[x + 1] >> 4);
      if (d == 0) {
        if (x + 4 > length) return std::nullopt;
        const uint32_t count = (source[x + 1] & 0x0Fu) * 256 + source[x + 2] + 16;
        if (y + count > kBlockBufferSize) return std::nullopt;
        for (uint32_t i = 0; i < count; ++i) dest[y + i] = source[x + 3];
        x += 4;
        y += count;
      } else {
        const uint32_t count = (source[x + 1] & 0x0Fu) + 3;
        if (d > y || y + count > kBlockBufferSize) return std::nullopt;
        // Copies forward one byte at a time because source and target may overlap: with d = 2 and
        // count = 6, the last two bytes repeat three times.
        for (uint32_t i = 0; i < count; ++i) dest[y + i] = dest[y - d + i];
        x += 2;
        y += count;
      }
    }
    c = uint16_t(c << 1);
    --k;
  }
  return uint16_t(y);
}

}  // namespace sfx::reference
