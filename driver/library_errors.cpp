// How the C++ library reports its own errors in the installer. The library's
// versions build std::length_error and its kin, whose copy-on-write strings
// drag in a second string implementation and std::random_device: more than
// half of the runtime's share of the stub. These throw what the application
// reports in the same way: std::bad_alloc as before, and the framework's
// Exception with the library's text, so that the error box reads as it would.
#include <bits/functexcept.h>

#include <cstdarg>
#include <cstddef>
#include <new>
#include <string>

#include "platform/exceptions.h"

namespace {

// The library's messages use %s and unsigned %zu / %lu / %u, nothing else.
std::string FormatLibraryMessage(const char* format, va_list args) {
  std::string text;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    ++p;
    while (*p == 'z' || *p == 'l') ++p;
    if (*p == 's') {
      text += va_arg(args, const char*);
    } else if (*p == 'u' || *p == 'd') {
      const std::size_t value = va_arg(args, std::size_t);
      text += std::to_string(value);
    } else if (*p == '%') {
      text += '%';
    } else {
      break;
    }
  }
  return text;
}

}  // namespace

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char* what) { throw sfx::Exception(what); }
void __throw_logic_error(const char* what) { throw sfx::Exception(what); }
void __throw_out_of_range_fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatLibraryMessage(format, args);
  va_end(args);
  throw sfx::Exception(std::move(text));
}

}  // namespace std
