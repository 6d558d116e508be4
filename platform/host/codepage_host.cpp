// Code pages on Linux: iconv for the conversions, the C library's wide
// character tables for upper case.
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/utf8.h"

namespace sfx::os {
namespace {

// iconv knows the double-byte Windows code pages as CPnnn (CP932 is
// Microsoft's Shift JIS, CP949 the unified Hangul code).
std::string IconvName(uint32_t codePage) {
  if (codePage == 65001) return "UTF-8";
  if (codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950) return "CP" + std::to_string(codePage);
  return "WINDOWS-" + std::to_string(codePage);
}

// The conversion descriptors of this thread, one per pair of encodings,
// opened on first use and kept until the thread ends: opening one reads the
// conversion tables and takes a lock that every thread shares, which a tool
// converting thousands of names would otherwise pay for each of them.
class Converters {
 public:
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (const Entry& e : entries_) ::iconv_close(e.cd);
  }

  // The descriptor from one encoding to the other, in its initial state;
  // iconv_t(-1) when iconv has no such conversion.
  iconv_t Get(const std::string& from, const std::string& to) {
    for (const Entry& e : entries_) {
      if (e.from == from && e.to == to) {
        ::iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
        return e.cd;
      }
    }
    const iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd != iconv_t(-1)) entries_.push_back({from, to, cd});
    return cd;
  }

 private:
  struct Entry {
    std::string from, to;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

// The whole of text from one encoding to the other; false when a character
// cannot be converted or the code page is unknown.
bool Convert(const std::string& from, const std::string& to, const std::string& text, std::string* out) {
  thread_local Converters converters;
  const iconv_t cd = converters.Get(from, to);
  if (cd == iconv_t(-1)) return false;
  std::string result(text.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* at = result.data();
  size_t outLeft = result.size();
  const bool ok = ::iconv(cd, &in, &inLeft, &at, &outLeft) != size_t(-1) &&
                  ::iconv(cd, nullptr, nullptr, &at, &outLeft) != size_t(-1);
  if (!ok) return false;
  result.resize(result.size() - outLeft);
  *out = std::move(result);
  return true;
}

// The bytes of a single-byte code page one at a time, through a table of
// the 256 made once per thread: iconv would join a letter and the combining
// mark after it into one character (WINDOWS-1258 has such marks), which the
// Windows call does not. An empty entry: the byte has no meaning there.
bool SingleByteToUtf8(uint32_t codePage, const std::string& text, std::string* out) {
  struct Table {
    uint32_t codePage = 0;
    std::vector<std::string> bytes;
  };
  thread_local std::vector<Table> tables;
  const Table* table = nullptr;
  for (const Table& t : tables)
    if (t.codePage == codePage) table = &t;
  if (!table) {
    Table made{codePage, std::vector<std::string>(256)};
    for (int b = 0; b < 256; ++b)
      if (!Convert(IconvName(codePage), "UTF-8", std::string(1, char(b)), &made.bytes[size_t(b)]))
        made.bytes[size_t(b)].clear();
    tables.push_back(std::move(made));
    table = &tables.back();
  }
  std::string result;
  result.reserve(text.size() * 2);
  for (const char byte : text) {
    const std::string& one = table->bytes[uint8_t(byte)];
    if (one.empty()) return false;
    result += one;
  }
  *out = std::move(result);
  return true;
}

bool IsSingleByte(uint32_t codePage) { return codePage == 874 || (codePage >= 1250 && codePage <= 1258); }

}  // namespace

uint32_t AnsiCodePage() { return 65001; }

void UseUtf8Names() {}

std::FILE* OpenCFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool Utf8ToCodePage(uint32_t codePage, const std::string& text, std::string* out) {
  std::string converted;
  if (!Convert("UTF-8", IconvName(codePage), text, &converted)) return false;
  // iconv takes some characters apart into a letter and a combining mark
  // (WINDOWS-1258 does). The Windows call does not: the name must come back
  // as it was given.
  std::string back;
  if (!CodePageToUtf8(codePage, converted, &back) || back != text) return false;
  *out = std::move(converted);
  return true;
}

bool CodePageToUtf8(uint32_t codePage, const std::string& text, std::string* out) {
  if (IsSingleByte(codePage)) return SingleByteToUtf8(codePage, text, out);
  return Convert(IconvName(codePage), "UTF-8", text, out);
}

std::string UpperCaseUtf8(const std::string& text) {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const int32_t code = utf8::Decode(text, i);
    if (code < 0) return text;
    const int32_t upper =
        locale ? int32_t(::towupper_l(wint_t(code), locale)) : (code < 0x80 ? std::toupper(code) : code);
    utf8::Append(char32_t(upper), out);
  }
  return out;
}

}  // namespace sfx::os
