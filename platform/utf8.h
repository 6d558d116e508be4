// UTF-8 taken apart into code points and put together again, and UTF-16 to
// and from it: the one decoder of the house (the host backend's case mapping
// and the tool's texts use it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfx::utf8 {

// The code point of the sequence at text[i], moving i past it; -1, with i
// as it was, when it is not well-formed UTF-8: a stray or missing
// continuation byte, a sequence cut short, an overlong form, a surrogate or
// a code point above U+10FFFF.
inline int32_t Decode(std::string_view text, size_t& i) {
  const auto lead = uint8_t(text[i]);
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return -1;
  char32_t c = length == 1 ? char32_t(lead) : char32_t(lead & (0x7Fu >> length));
  for (size_t k = 1; k < length; ++k) {
    const auto next = uint8_t(text[i + k]);
    if ((next >> 6) != 2) return -1;
    c = c << 6 | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  i += length;
  return int32_t(c);
}

// Appends the UTF-8 form of code point c.
inline void Append(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Every code point of text; nullopt when it is not well-formed UTF-8.
inline std::optional<std::u32string> CodePoints(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const int32_t c = Decode(text, i);
    if (c < 0) return std::nullopt;
    out.push_back(char32_t(c));
  }
  return out;
}

// Code points as UTF-16, those beyond U+FFFF as surrogate pairs.
inline std::u16string Utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(char16_t(c));
    } else {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// UTF-16 as UTF-8; a surrogate pair is one code point, a lone surrogate
// stays the unit it is.
inline std::string FromUtf16(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    Append(c, out);
  }
  return out;
}

}  // namespace sfx::utf8
