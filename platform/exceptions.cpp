// printf-style formatting for the framework's message texts.
#include "platform/exceptions.h"

#include <initializer_list>

namespace sfx {
namespace {

// Replaces each %s, %d or %p in turn with the next argument; "%%" stands for "%".
std::string Substitute(const char* format, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd' || p[1] == 'p') && next != args.end()) {
      out += *next++;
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

}  // namespace sfx
