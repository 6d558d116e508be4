// The code-page conversions of the OS seam: the same answers from iconv on
// the host and from the Windows calls, with no best fit.
#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace sfx {
namespace {

struct Conversion {
  uint32_t codePage;
  std::string utf8;
  bool representable;
  std::string bytes;
};

TEST(CodePage, ToAndFromUtf8) {
  const Conversion cases[] = {
      {1252, "readme.txt", true, "readme.txt"},
      {1252, "h\xC3\xA9llo w\xC3\xB6rld.txt", true, "h\xE9llo w\xF6rld.txt"},
      {1252, "\xE2\x82\xAC", true, "\x80"},                      // the euro sign
      {1252, "\xC4\x81", false, ""},                             // a with macron: best fit would give "a"
      {1252, "\xE2\x88\x9E", false, ""},                         // infinity: best fit would give "8"
      {1252, "\xD0\x96", false, ""},                             // Cyrillic Zhe
      {1250, "\xC4\x85", true, "\xB9"},                          // a with ogonek
      {1251, "\xD0\x96", true, "\xC6"},                          // Cyrillic Zhe
      {1253, "\xCE\xA9", true, "\xD9"},                          // Greek Omega
      {874, "\xE0\xB8\x81", true, "\xA1"},                       // Thai Ko Kai
      {1252, std::string("bad \xC3", 5), false, ""},             // not UTF-8
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE("\"" + c.utf8 + "\" in code page " + std::to_string(c.codePage));
    std::string bytes = "unchanged";
    EXPECT_EQ(os::Utf8ToCodePage(c.codePage, c.utf8, &bytes), c.representable);
    EXPECT_EQ(bytes, c.representable ? c.bytes : "unchanged");
    if (!c.representable) continue;
    std::string back;
    EXPECT_TRUE(os::CodePageToUtf8(c.codePage, c.bytes, &back));
    EXPECT_EQ(back, c.utf8);
  }
}

TEST(CodePage, UpperCaseAsTheFileSystemComparesNames) {
  EXPECT_EQ(os::UpperCaseUtf8("copyright"), "COPYRIGHT");
  EXPECT_EQ(os::UpperCaseUtf8("h\xC3\xA9llo"), "H\xC3\x89LLO");
  EXPECT_EQ(os::UpperCaseUtf8("\xD0\xB6"), "\xD0\x96");  // Cyrillic zhe
  EXPECT_EQ(os::UpperCaseUtf8(std::string("x\xC3", 2)), std::string("x\xC3", 2));
}

}  // namespace
}  // namespace sfx
