// Test helpers: component-stream bytes written by hand, and their hex form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/little_endian.h"

namespace sfx::test {

// Builds component-stream bytes independently of TWriter.
class Bytes {
 public:
  // Keeps the low 8 bits of each value. Like the other builder methods it returns the object, so
  // that calls can be chained into a whole record.
  Bytes& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) data.push_back(uint8_t(b));
    return *this;
  }
  Bytes& Text(const std::string& text) {
    data.insert(data.end(), text.begin(), text.end());
    return *this;
  }
  Bytes& Signature() { return Text("TPF0"); }
  // The length goes into a single byte, so a name must not exceed 255 bytes.
  Bytes& Name(const std::string& name) {
    data.push_back(uint8_t(name.size()));
    return Text(name);
  }
  Bytes& End() { return Raw({0}); }
  // Tag 2 and one byte in two's complement: -1 gives 02 FF.
  Bytes& Int8(int v) { return Raw({2, v & 0xFF}); }
  // Tag 3, then the low 16 bits, lowest byte first: 0x1234 gives 03 34 12.
  Bytes& Int16(int v) {
    uint8_t field[2];
    WriteLE16(field, uint16_t(v));
    Raw({3});
    data.insert(data.end(), field, field + 2);
    return *this;
  }
  Bytes& Int32(int64_t v) {
    Raw({4});
    return Le32(v);
  }
  // The low 32 bits of v, lowest byte first.
  Bytes& Le32(int64_t v) {
    uint8_t field[4];
    WriteLE32(field, uint32_t(v));
    data.insert(data.end(), field, field + 4);
    return *this;
  }
  // Tag 6 with a one-byte length, which limits s to 255 bytes; LString takes longer text.
  Bytes& String(const std::string& s) {
    Raw({6});
    return Name(s);
  }
  // Tag 12 with a four-byte length. Binary has the same layout under tag 10.
  Bytes& LString(const std::string& s) {
    Raw({12});
    Le32(int64_t(s.size()));
    return Text(s);
  }
  Bytes& Ident(const std::string& s) {
    Raw({7});
    return Name(s);
  }
  Bytes& Binary(const std::string& s) {
    Raw({10});
    Le32(int64_t(s.size()));
    return Text(s);
  }
  // An object record's start: class and name.
  Bytes& Object(const std::string& className, const std::string& name) { return Name(className).Name(name); }
  // A property record's name.
  Bytes& Prop(const std::string& name) { return Name(name); }

  // The bytes built so far; the methods only append, so the order of calls is the order in the
  // stream.
  std::vector<uint8_t> data;
};

// Puts a space between bytes but none at the ends: 0A and FF give "0A FF", and size 0 gives an
// empty string.
inline std::string Hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

}  // namespace sfx::test
