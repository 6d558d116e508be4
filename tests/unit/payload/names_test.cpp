// The carried-name rule, case by case, on the host and on Windows alike.
#include "payload/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sfx {
namespace {

struct NameCase {
  std::string name;
  uint32_t codePage;
  NameFault fault;
};

TEST(CarriedName, Table) {
  const std::string u255(255, 'n');
  std::string e255;  // 255 characters of two bytes each in UTF-8
  for (int i = 0; i < 255; ++i) e255 += "\xC3\xA9";
  const NameCase cases[] = {
      {"readme.txt", 1252, NameFault::None},
      {"Setup.exe", 1252, NameFault::None},
      {"h\xE9llo w\xF6rld.txt", 1252, NameFault::None},
      {".hidden", 1252, NameFault::None},
      {"a..b", 1252, NameFault::None},
      {"", 1252, NameFault::Empty},
      {".", 1252, NameFault::DotName},
      {"..", 1252, NameFault::DotName},
      {"..\\victim", 1252, NameFault::Separator},
      {"sub/x", 1252, NameFault::Separator},
      {"C:x", 1252, NameFault::Separator},
      {"a\tb", 1252, NameFault::Control},
      {std::string("a\0b", 3), 1252, NameFault::Control},
      {"\x1F", 1252, NameFault::Control},
      {"q?.txt", 1252, NameFault::Reserved},
      {"a<b", 1252, NameFault::Reserved},
      {"a>b", 1252, NameFault::Reserved},
      {"a\"b", 1252, NameFault::Reserved},
      {"a|b", 1252, NameFault::Reserved},
      {"*.txt", 1252, NameFault::Reserved},
      {"trail.", 1252, NameFault::TrailingDot},
      {"trail ", 1252, NameFault::TrailingDot},
      {" lead", 1252, NameFault::None},
      {"CON", 1252, NameFault::Device},
      {"con.txt", 1252, NameFault::Device},
      {"Nul", 1252, NameFault::Device},
      {"aux.tar.gz", 1252, NameFault::Device},
      {"PRN", 1252, NameFault::Device},
      {"NUL .txt", 1252, NameFault::Device},
      {"COM1", 1252, NameFault::Device},
      {"com0", 1252, NameFault::Device},
      {"LPT9.log", 1252, NameFault::Device},
      {"CONIN$", 1252, NameFault::Device},
      {"conout$.txt", 1252, NameFault::Device},
      {"COM\xB9", 1252, NameFault::Device},        // COM with superscript one
      {"lpt\xB2.txt", 1252, NameFault::Device},    // superscript two
      {"LPT\xB3", 1257, NameFault::Device},        // superscript three in Windows-1257 too
      {"COM\xB9", 1250, NameFault::None},          // Windows-1250: that byte is a letter
      {"COM\xC2\xB9", 65001, NameFault::Device},   // UTF-8
      {"COM10", 1252, NameFault::None},
      {"CONSOLE", 1252, NameFault::None},
      {"nul_", 1252, NameFault::None},
      {"LPT", 1252, NameFault::None},
      {"xCON", 1252, NameFault::None},
      {u255, 1252, NameFault::None},
      {u255 + "n", 1252, NameFault::TooLong},
      {e255, 65001, NameFault::None},
      {e255 + "\xC3\xA9", 65001, NameFault::TooLong},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\" in code page " + std::to_string(c.codePage));
    EXPECT_EQ(CarriedNameFault(c.name, c.codePage), c.fault);
  }
}

// The carried-path rule: one table of good and bad paths in every kind of
// code page, the same on the host and on Windows. part is the part at fault.
struct PathCase {
  std::string path;
  uint32_t codePage;
  NameFault fault;
  std::string part;
};

const std::string kHyo = "\x95\x5C";  // U+8868 in 932: its trail byte is "\"
const std::string kPo = "\x83\x7C";   // U+30DD in 932: its trail byte is "|"

TEST(CarriedPath, Table) {
  const std::string long256(256, 'p');
  const PathCase cases[] = {
      // Trees.
      {"bin\\app.exe", 1252, NameFault::None, ""},
      {"lib\\platforms\\qwindows.dll", 1252, NameFault::None, ""},
      {"a\\b\\c\\d\\e\\f.txt", 1252, NameFault::None, ""},
      {"d\xE9j\xE0 vu\\caf\xE9.txt", 1252, NameFault::None, ""},
      {".config\\a..b", 1252, NameFault::None, ""},
      // Paths that would leave the folder, name a drive, a stream, the root or a device.
      {"..\\x", 1252, NameFault::DotName, ".."},
      {"a\\..\\..\\x", 1252, NameFault::DotName, ".."},
      {"a\\.\\x", 1252, NameFault::DotName, "."},
      {"C:\\x", 1252, NameFault::Separator, "C:"},
      {"C:x", 1252, NameFault::Separator, "C:x"},
      {"\\\\?\\C:\\x", 1252, NameFault::Empty, ""},
      {"\\\\server\\share\\x", 1252, NameFault::Empty, ""},
      {"\\x", 1252, NameFault::Empty, ""},
      {"a\\", 1252, NameFault::Empty, ""},
      {"a\\\\b", 1252, NameFault::Empty, ""},
      {"a/../../x", 1252, NameFault::Separator, "a/../../x"},
      {"a\\b:stream", 1252, NameFault::Separator, "b:stream"},
      {"a\\con\\b", 1252, NameFault::Device, "con"},
      {"a\\NUL.txt", 1252, NameFault::Device, "NUL.txt"},
      {"lpt1\\x", 1252, NameFault::Device, "lpt1"},
      {"a.\\b", 1252, NameFault::TrailingDot, "a."},
      {"a \\b", 1252, NameFault::TrailingDot, "a "},
      {"a\\q?\\b", 1252, NameFault::Reserved, "q?"},
      {"a\\b\tc", 1252, NameFault::Control, "b\tc"},
      {"a\\" + long256, 1252, NameFault::TooLong, long256},
      // Double-byte code pages: a trail byte is no separator and no reserved character.
      {kHyo + ".txt", 932, NameFault::None, ""},
      {kHyo + "\\" + kHyo + "\\" + kHyo + ".txt", 932, NameFault::None, ""},
      {"docs\\" + kPo + ".txt", 932, NameFault::None, ""},
      {kHyo + "\\..\\x", 932, NameFault::DotName, ".."},
      {kHyo + "..\\x", 932, NameFault::TrailingDot, kHyo + ".."},
      // The same bytes in a single-byte code page: a separator and a "|".
      {kHyo + ".txt", 1252, NameFault::None, ""},
      {kHyo, 1252, NameFault::Empty, ""},
      {"docs\\" + kPo + ".txt", 1252, NameFault::Reserved, kPo + ".txt"},
      {"a\x95", 932, NameFault::BadCharacter, "a\x95"},          // a lead byte at the end
      {"\x95 .txt", 932, NameFault::BadCharacter, "\x95 .txt"},  // a lead byte before no trail byte
      {"\x81\x5C\\x", 936, NameFault::None, ""},                 // U+4E57
      {"\xD6\xD0\xCE\xC4\\x.txt", 936, NameFault::None, ""},     // U+4E2D U+6587
      {"\xB0\xA1\\x.txt", 949, NameFault::None, ""},             // U+AC00
      {"\xB0\x5C\\x", 949, NameFault::BadCharacter, "\xB0"},     // 0x5C is no trail byte in 949: a separator
      {"\xA5\x5C\\x", 950, NameFault::None, ""},                 // U+529F
      {"\xA5\x5C\\..", 950, NameFault::DotName, ".."},
      // UTF-8: any language in one path.
      {"\xE6\x97\xA5\xE6\x9C\xAC\\\xCE\xB1\xCE\xB2\\\xD8\xB9\\\xF0\x9F\x98\x80.txt", 65001, NameFault::None, ""},
      {"\xE6\x97\xA5\\..\\x", 65001, NameFault::DotName, ".."},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE("\"" + c.path + "\" in code page " + std::to_string(c.codePage));
    const PathFault fault = CarriedPathFault(c.path, c.codePage);
    EXPECT_EQ(fault.fault, c.fault);
    EXPECT_EQ(fault.part, c.part);
  }
}

TEST(CarriedPath, PartsAreCharactersApart) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(PathParts(kHyo + "\\x\\" + kHyo, 932), (Parts{kHyo, "x", kHyo}));
  EXPECT_EQ(PathParts(kHyo + "\\x", 1252), (Parts{"\x95", "", "x"}));
  EXPECT_EQ(PathParts("a", 1252), (Parts{"a"}));
  EXPECT_EQ(PathParts("", 1252), (Parts{""}));
}

TEST(CarriedPath, LengthInUnitsOfTheSystem) {
  EXPECT_EQ(PathLength("abc\\d", 1252), 5u);
  EXPECT_EQ(PathLength(kHyo + kHyo, 932), 2u);
  EXPECT_EQ(PathLength("\xE6\x97\xA5", 65001), 1u);
  EXPECT_EQ(PathLength("\xF0\x9F\x98\x80", 65001), 2u);  // beyond the first plane: a surrogate pair
  // C:\temp (7) + "\" + 251 = 259: the most the ANSI calls take.
  EXPECT_TRUE(PathFitsUnder(7, std::string(251, 'x'), 1252));
  EXPECT_FALSE(PathFitsUnder(7, std::string(252, 'x'), 1252));
  EXPECT_TRUE(PathFitsUnder(7, "a\\" + std::string(249, 'x'), 1252));
  EXPECT_FALSE(PathFitsUnder(7, "a\\" + std::string(250, 'x'), 1252));
}

TEST(CarriedPath, FaultTextsNameThePart) {
  EXPECT_EQ(PathFaultText(CarriedPathFault("a\\con\\b", 1252), "a\\con\\b"),
            "has a part \"con\" that is a name Windows reserves for a device");
  EXPECT_EQ(PathFaultText(CarriedPathFault("a\\..\\..\\x", 1252), "a\\..\\..\\x"),
            "has a part \"..\", which would leave its folder");
  EXPECT_EQ(PathFaultText(CarriedPathFault("NUL", 1252), "NUL"), "is a name Windows reserves for a device");
}

TEST(CarriedName, FaultTextsSayWhatIsWrong) {
  EXPECT_EQ(NameFaultText(NameFault::Reserved, "q?.txt"), "holds \"?\", which Windows file names cannot hold");
  EXPECT_EQ(NameFaultText(NameFault::TrailingDot, "trail "), "ends in a space, which Windows drops");
  EXPECT_EQ(NameFaultText(NameFault::TrailingDot, "trail."), "ends in a dot, which Windows drops");
}

}  // namespace
}  // namespace sfx
