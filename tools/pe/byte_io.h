// Bounds-checked little-endian reads and writes over byte buffers, shared by the PE reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/pe/pe_error.h"

namespace sfx::pe::detail {

// Hex form used in every message, so offsets in errors can be looked up in a hex dump.
std::string Hex(uint64_t value);

// A read-only window on bytes in which every access is checked: the image
// comes from outside, so an offset read from it is never trusted. Offsets are
// 64-bit so that "offset + size" of two 32-bit fields cannot wrap.
class Reader {
 public:
  // `name` says in messages what the window is ("the file", "the resource section").
  Reader(std::span<const uint8_t> bytes, const char* name) : bytes_(bytes), name_(name) {}

  size_t Size() const { return bytes_.size(); }
  bool Contains(uint64_t offset, uint64_t size) const {
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }
  // Throws PeError naming `what` unless [offset, offset + size) lies inside.
  void Require(uint64_t offset, uint64_t size, const char* what) const;

  uint8_t U8(uint64_t offset, const char* what) const;
  uint16_t U16(uint64_t offset, const char* what) const;
  uint32_t U32(uint64_t offset, const char* what) const;
  std::span<const uint8_t> Bytes(uint64_t offset, uint64_t size, const char* what) const;

 private:
  std::span<const uint8_t> bytes_;
  const char* name_;
};

// Writers into an output buffer the caller has already sized; an out-of-range
// write is a bug of this library, not of the input, and still must not corrupt memory.
void Put16(std::vector<uint8_t>& out, uint64_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& out, uint64_t offset, uint32_t value);
void PutBytes(std::vector<uint8_t>& out, uint64_t offset, std::span<const uint8_t> bytes);

constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace sfx::pe::detail
