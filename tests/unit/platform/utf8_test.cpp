// UTF-8 taken apart and put together: what is well-formed and what is not,
// and UTF-16 both ways.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

struct Sequence {
  const char* what;
  std::string bytes;
  int32_t code;  // -1: not well-formed
};

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  // Each lead byte and its continuations add up to one code: C3 gives 3 and A9 gives 0x29, so 3 *
  // 64 + 0x29 = 0xE9.
  const Sequence cases[] = {
      {"ASCII", "A", 0x41},
      {"two bytes", "\xC3\xA9", 0xE9},
      {"three bytes", "\xE2\x82\xAC", 0x20AC},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600},
      {"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"above U+10FFFF", "\xF4\x90\x80\x80", -1},
      {"an overlong slash", "\xC0\xAF", -1},
      {"an overlong three-byte form", "\xE0\x80\xAF", -1},
      {"an overlong four-byte form", "\xF0\x82\x82\xAC", -1},
      {"a surrogate", "\xED\xA0\x80", -1},
      {"a stray continuation byte", "\x80", -1},
      {"a lead byte without its continuation", std::string("\xC3", 1), -1},
      {"a sequence cut short", "\xE2\x82", -1},
      {"a continuation replaced by ASCII", "\xE2\x82Z", -1},
      {"a lead byte of five", "\xF8\x88\x80\x80\x80", -1},
  };
  for (const Sequence& c : cases) {
    size_t i = 0;
    EXPECT_EQ(utf8::Decode(c.bytes, i), c.code) << c.what;
    // A refused sequence leaves the index where it was, so a loop over Decode must check for a
    // negative result or it would never advance.
    EXPECT_EQ(i, c.code < 0 ? 0 : c.bytes.size()) << c.what << ": where it stops";
    if (c.code >= 0) {
      std::string again;
      utf8::Append(char32_t(c.code), again);
      EXPECT_EQ(again, c.bytes) << c.what << ": encoded back";
    }
  }
}

TEST(Utf8, CodePointsOfAWholeText) {
  // Seven bytes become three code points, from sequences of one, two and four bytes.
  EXPECT_EQ(utf8::CodePoints("a\xC3\xA9\xF0\x9F\x98\x80"), std::u32string(U"a\u00E9\U0001F600"));
  // Empty text gives an empty string that is present, unlike the missing value for malformed text.
  // One bad sequence refuses the whole text, "ok" included.
  EXPECT_EQ(utf8::CodePoints(""), std::u32string());
  EXPECT_FALSE(utf8::CodePoints("ok\xC0\xAF").has_value());
}

TEST(Utf8, Utf16BothWays) {
  // 0x1F600 - 0x10000 = 0xF600. Its upper ten bits, 0x3D, go onto 0xD800 and its lower ten, 0x200,
  // onto 0xDC00.
  EXPECT_EQ(utf8::Utf16(U"a\U0001F600"), std::u16string(u"a\xD83D\xDE00"));
  EXPECT_EQ(utf8::FromUtf16(u"a\xD83D\xDE00"), "a\xF0\x9F\x98\x80");
  // A lone surrogate stays the unit it is.
  EXPECT_EQ(utf8::FromUtf16(std::u16string(1, char16_t(0xD800))), "\xED\xA0\x80");
}

}  // namespace
}  // namespace sfx
