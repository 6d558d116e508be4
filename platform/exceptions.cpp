// printf-style formatting for the framework's message texts.
#include "platform/exceptions.h"

#include <cstdint>
#include <initializer_list>

#include "platform/messages.h"

namespace sfx {
namespace {

// Replaces each %s, %d or %p in turn with the next argument; "%%" stands for "%".
std::string Substitute(const char* format, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = format; *p; ++p) {
    // A placeholder met once the arguments have run out fails this test and is copied to the
    // output as it stands; arguments left over are dropped. A "%" at the very end is harmless,
    // because p[1] is then the terminating zero.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd' || p[1] == 'p') && next != args.end()) {
      out += *next++;
      // Steps over the letter, while the loop's own step moves past it. Inserted text is not
      // scanned again, so a "%s" inside an argument stays literal.
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::string Format(const char* format, const std::string& a) { return Substitute(format, {a}); }
std::string Format(const char* format, const std::string& a, const std::string& b) {
  return Substitute(format, {a, b});
}
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c) {
  return Substitute(format, {a, b, c});
}
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e) {
  return Substitute(format, {a, b, c, d, e});
}
std::string Format(const char* format, const std::string& a, int b) {
  return Substitute(format, {a, std::to_string(b)});
}

std::string AddressText(const void* address) {
  // The narrowing drops the upper half of a 64-bit address. Digits are then filled from the right,
  // lowest four bits first: 0x401A2C gives "00401A2C", its leading zeros kept.
  uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(address));
  std::string text(8, '0');
  for (size_t i = 8; i-- > 0; value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
  return text;
}

std::string RuntimeErrorText(int number, const void* address) {
  return Substitute(msg::kRuntimeErrorFormat, {std::to_string(number), AddressText(address)});
}

}  // namespace sfx
