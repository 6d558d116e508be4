// Wide arguments into the ANSI code page, without best fit.
#include "platform/win32/arguments.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>

namespace sfx::os {

bool AnsiArguments(int argc, wchar_t** argv, std::vector<std::string>* out, int* bad) {
  out->clear();
  for (int i = 0; i < argc; ++i) {
    const int length = int(std::wcslen(argv[i]));
    std::string ansi;
    if (length > 0) {
      BOOL usedDefault = FALSE;
      const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, argv[i], length, nullptr, 0, nullptr,
                                          &usedDefault);
      ansi.resize(size_t(n > 0 ? n : 0));
      if (n <= 0 || usedDefault ||
          ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, argv[i], length, ansi.data(), n, nullptr,
                                &usedDefault) != n ||
          usedDefault) {
        *bad = i;
        return false;
      }
    }
    out->push_back(std::move(ansi));
  }
  return true;
}

}  // namespace sfx::os
