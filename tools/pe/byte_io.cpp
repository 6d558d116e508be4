// Bounds-checked little-endian access to byte buffers.
#include "tools/pe/byte_io.h"

#include <cstring>

#include "platform/little_endian.h"

namespace sfx::pe::detail {

// Formats offsets for error messages and gives checked access to byte buffers. Each read goes
// through Require and each write through RequireOut before memory is touched, so a bad range ends
// in a PeError that gives the offset and the buffer's size. Read failures are reported as a
// damaged image, write failures as an internal error.
std::string Hex(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  return "0x" + digits;
}

void Reader::Require(uint64_t offset, uint64_t size, const char* what) const {
  if (!Contains(offset, size)) {
    throw PeError(std::string("PE image damaged: ") + what + " at offset " + Hex(offset) + " (" +
                  std::to_string(size) + " bytes) lies beyond the end of " + name_ +
                  " (" + std::to_string(bytes_.size()) + " bytes)");
  }
}

uint8_t Reader::U8(uint64_t offset, const char* what) const {
  Require(offset, 1, what);
  // Require has shown the offset to be below the buffer's size, so narrowing it to size_t loses
  // nothing.
  return bytes_[static_cast<size_t>(offset)];
}

uint16_t Reader::U16(uint64_t offset, const char* what) const {
  Require(offset, 2, what);
  return ReadLE16(bytes_.data() + static_cast<size_t>(offset));
}

uint32_t Reader::U32(uint64_t offset, const char* what) const {
  Require(offset, 4, what);
  return ReadLE32(bytes_.data() + static_cast<size_t>(offset));
}

std::span<const uint8_t> Reader::Bytes(uint64_t offset, uint64_t size, const char* what) const {
  Require(offset, size, what);
  return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

namespace {
void RequireOut(const std::vector<uint8_t>& out, uint64_t offset, uint64_t size) {
  // Subtracting avoids the wrap that offset + size could suffer. With 6 bytes of output, 4 bytes
  // at offset 4 fail because only 2 remain.
  if (offset > out.size() || size > out.size() - offset) {
    throw PeError("internal error of the PE writer: write at " + Hex(offset) + " outside the output (" +
                  std::to_string(out.size()) + " bytes)");
  }
}
}  // namespace

void Put16(std::vector<uint8_t>& out, uint64_t offset, uint16_t value) {
  RequireOut(out, offset, 2);
  WriteLE16(out.data() + static_cast<size_t>(offset), value);
}

void Put32(std::vector<uint8_t>& out, uint64_t offset, uint32_t value) {
  RequireOut(out, offset, 4);
  WriteLE32(out.data() + static_cast<size_t>(offset), value);
}

void PutBytes(std::vector<uint8_t>& out, uint64_t offset, std::span<const uint8_t> bytes) {
  RequireOut(out, offset, bytes.size());
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(out.data() + static_cast<size_t>(offset), bytes.data(), bytes.size());
}

}  // namespace sfx::pe::detail
