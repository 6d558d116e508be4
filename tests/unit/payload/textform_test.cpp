// The text form's strings in a code page: printed as UTF-8, read back into
// the same bytes, and refused where the code page cannot hold them.
#include <gtest/gtest.h>

#include <string>

#include "payload/textform.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace sfx {
namespace {

// A one-property stream whose string is `value` as text.
std::string Object(const std::string& value) { return "object A: TB\n  S = " + value + "\nend\n"; }

std::string Print(const std::string& text, uint32_t codePage) {
  TMemoryStream stream;
  ObjectTextToBinary(text, stream);
  stream.SetPosition(0);
  TextOptions options;
  options.codePage = codePage;
  return ObjectBinaryToText(stream, options);
}

std::string Bytes(const std::string& text, uint32_t codePage) {
  TMemoryStream stream;
  ObjectTextToBinary(text, stream, codePage);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.DataSize()));
}

struct Case {
  uint32_t codePage;
  const char* stored;   // the string as #nnn escapes, the bytes of the stream
  const char* printed;  // what dump shows
};

TEST(TextForm, StringsInTheirCodePageAsUtf8) {
  const Case cases[] = {
      {1252, "'h'#233'llo'", "'héllo'"},
      {1251, "#198#243#234'.txt'", "'Жук.txt'"},
      {1250, "#138'koda'", "'Škoda'"},
      {874, "#161", "'ก'"},
      {1252, "'a'#129", "'a'#129"},            // no character in Windows-1252: the byte
      {1252, "'tab'#9'end'", "'tab'#9'end'"},  // control characters stay codes
      {0, "'h'#233", "'h'#233"},               // no code page: every byte above 127 a code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(Object(c.printed), Print(Object(c.stored), c.codePage));
    // What is printed reads back as the same stream in the same code page.
    EXPECT_EQ(Bytes(Object(c.stored), 0), Bytes(Object(c.printed), c.codePage));
  }
}

TEST(TextForm, RefusesTextTheCodePageCannotHold) {
  EXPECT_THROW(Bytes(Object("'Жук'"), 1252), Exception);
  EXPECT_THROW(Bytes(Object("'h\xE9llo'"), 1252), Exception);  // Windows-1252 bytes, not UTF-8
  // Without a code page the quoted bytes are taken as they stand.
  EXPECT_EQ(Bytes(Object("'h'#233'llo'"), 0), Bytes(Object("'h\xE9llo'"), 0));
}

}  // namespace
}  // namespace sfx
