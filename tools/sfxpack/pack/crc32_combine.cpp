// CRC-32 is the remainder of the message, as a polynomial over GF(2), taken
// modulo the generator; with its initial and final XOR the CRC of A then B
// is crc(A) * x^(8 |B|) + crc(B), everything modulo the generator. The
// polynomials are held bit-reflected, as the CRC itself: bit 31 is x^0.
#include "tools/sfxpack/pack/crc32_combine.h"

#include <array>
#include <cstddef>

namespace sfx {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected
constexpr uint32_t kOne = 0x80000000u;         // x^0

// a * b modulo the generator.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = kOne; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;  // b * x
  }
  return product;
}

// x^(2^k) modulo the generator, k = 0..66: the bits of 8 n for any 64-bit n.
constexpr std::array<uint32_t, 67> PowersOfX() {
  std::array<uint32_t, 67> powers{};
  powers[0] = kOne >> 1;  // x^1
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = MultiplyModP(powers[k - 1], powers[k - 1]);
  return powers;
}

constexpr std::array<uint32_t, 67> kPowers = PowersOfX();

}  // namespace

uint32_t Crc32Shift(uint64_t secondLength) {
  // x^(8 n) as the product of x^(2^k) over the bits k of 8 n.
  uint32_t shift = kOne;
  for (std::size_t k = 3; secondLength != 0; secondLength >>= 1, ++k)
    if (secondLength & 1) shift = MultiplyModP(shift, kPowers[k]);
  return shift;
}

uint32_t Crc32CombineShifted(uint32_t first, uint32_t second, uint32_t shift) {
  return MultiplyModP(shift, first) ^ second;
}

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  return Crc32CombineShifted(first, second, Crc32Shift(secondLength));
}

}  // namespace sfx
