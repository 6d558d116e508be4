// Shared helpers of the compression tests: hex bytes, generated data, the table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compression/lzrw1kh.h"

namespace sfx::testing {

using Bytes = std::vector<uint8_t>;

// "40 80 00" -> {0x40, 0x80, 0x00}; spaces are ignored.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char ch : text) {
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  EXPECT_LT(high, 0) << "odd number of hex digits in " << text;
  return out;
}

inline std::string ToHex(const Bytes& bytes, size_t limit = 64) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  if (bytes.size() > limit) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

inline Bytes Repeat(const std::string& unit, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reproducible on every platform: mt19937's sequence is fixed by the standard.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng() >> 24);
  return out;
}

// Data with the structure the coder looks for: runs of many lengths, repeats
// at distances around the 4095 limit, short and long matches, text, noise.
inline Bytes StructuredBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* const words[] = {"the ", "file ", "setup ", "install ", "data ", "\r\n", "0000", "MZ\x90"};
  Bytes out;
  out.reserve(n + 5000);
  while (out.size() < n) {
    switch (rng() % 6) {
      case 0: {  // a run, often around the 16-byte and 4095-byte limits
        static const uint32_t lengths[] = {1, 2, 15, 16, 17, 18, 19, 4094, 4095, 4096, 4111, 5000};
        const uint32_t length = rng() % 2 ? lengths[rng() % 12] : rng() % 64;
        out.insert(out.end(), length, uint8_t(rng() % 3 == 0 ? 0 : rng()));
        break;
      }
      case 1: {  // a repeat of earlier data at some distance
        if (out.empty()) break;
        static const uint32_t distances[] = {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 4094, 4095, 4096, 4097};
        const uint32_t distance = rng() % 2 ? distances[rng() % 14] : uint32_t(1 + rng() % 6000);
        const auto length = uint32_t(1 + rng() % 40);
        if (distance > out.size()) break;
        for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        break;
      }
      case 2:
      case 3: {  // words
        const auto count = uint32_t(1 + rng() % 20);
        for (uint32_t i = 0; i < count; ++i) {
          const std::string w = words[rng() % 8];
          out.insert(out.end(), w.begin(), w.end());
        }
        break;
      }
      default: {  // noise
        const auto length = uint32_t(1 + rng() % 30);
        for (uint32_t i = 0; i < length; ++i) out.push_back(uint8_t(rng()));
        break;
      }
    }
  }
  out.resize(n);
  return out;
}

// The codec's table, allocated once for the test program as start-up would.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MatchHashTable == nullptr) AllocateMatchTable();
  }
};

}  // namespace sfx::testing
