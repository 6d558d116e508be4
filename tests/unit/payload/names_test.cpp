// The carried-name rule, case by case, on the host and on Windows alike.
#include "payload/names.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(CarriedName, FaultTextsSayWhatIsWrong) {
  EXPECT_EQ(NameFaultText(NameFault::Reserved, "q?.txt"), "holds \"?\", which Windows file names cannot hold");
  EXPECT_EQ(NameFaultText(NameFault::TrailingDot, "trail "), "ends in a space, which Windows drops");
  EXPECT_EQ(NameFaultText(NameFault::TrailingDot, "trail."), "ends in a dot, which Windows drops");
}

}  // namespace
}  // namespace sfx
