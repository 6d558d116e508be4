// Code pages on Windows: the system's own converters, with no best fit.
#include "platform/os.h"
#include "platform/win32/wide.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace sfx::os {
namespace {

// Strict: MB_ERR_INVALID_CHARS makes a malformed byte sequence fail instead of being replaced.
// *wide is written only on success.
bool ToWide(UINT codePage, const std::string& text, std::wstring* wide) {
  if (text.empty()) {
    wide->clear();
    return true;
  }
  const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring result(size_t(n), L'\0');
  // The first call only measured, as it had no buffer; this one must fill exactly the n units it
  // promised.
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), result.data(), n) != n)
    return false;
  *wide = std::move(result);
  return true;
}

// Fails rather than lose a character, and leaves *text alone when it does. An empty text is
// answered early because the system call returns 0 for it, which would read as a failure.
bool FromWide(UINT codePage, const std::wstring& wide, std::string* text) {
  if (wide.empty()) {
    text->clear();
    return true;
  }
  // UTF-8 takes neither the flag nor the question; every character has a form there.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                      utf8 ? nullptr : &usedDefault);
  // usedDefault is set when a character has no form in the code page and a substitute took its
  // place, as for a Chinese character in code page 1252.
  if (n <= 0 || usedDefault) return false;
  std::string result(size_t(n), '\0');
  if (::WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), result.data(), n, nullptr,
                            utf8 ? nullptr : &usedDefault) != n ||
      usedDefault)
    return false;
  // WC_NO_BEST_FIT_CHARS keeps a character from turning into another, but
  // the text must also come back as it was given.
  std::wstring back;
  if (!ToWide(codePage, result, &back) || back != wide) return false;
  *text = std::move(result);
  return true;
}

}  // namespace

namespace win32 {

bool WideOfUtf8(const std::string& text, std::wstring* wide) { return ToWide(CP_UTF8, text, wide); }

bool Utf8OfValidWide(const std::wstring& wide, std::string* text) { return FromWide(CP_UTF8, wide, text); }

// Unlike FromWide this reports no failure: without the strict flag a lone surrogate becomes
// U+FFFD, and a failed call gives an empty string. The length is passed on, so the text needs no
// terminating null.
std::string Utf8OfWide(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string result(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), result.data(), n, nullptr, nullptr);
  return result;
}

}  // namespace win32

uint32_t AnsiCodePage() { return win32::nameCalls ? CP_UTF8 : ::GetACP(); }

// Goes by way of UTF-16, so with CP_UTF8 as the target it still checks that the text is valid. If
// either step fails, *out is unchanged.
bool Utf8ToCodePage(uint32_t codePage, const std::string& text, std::string* out) {
  std::wstring wide;
  return ToWide(CP_UTF8, text, &wide) && FromWide(codePage, wide, out);
}

bool CodePageToUtf8(uint32_t codePage, const std::string& text, std::string* out) {
  std::wstring wide;
  return ToWide(codePage, text, &wide) && FromWide(CP_UTF8, wide, out);
}

}  // namespace sfx::os
