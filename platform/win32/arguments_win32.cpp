// Wide arguments in UTF-8; the console's output code page while the tool runs.
#include "platform/win32/arguments.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace sfx::os {
namespace {

UINT consoleCodePage = 0;  // the console's own, to give back; 0: not changed

void GiveBackConsole() {
  if (consoleCodePage != 0) ::SetConsoleOutputCP(consoleCodePage);
}

// GetConsoleMode succeeds only on a console handle, so its success is the test; the mode itself is
// not used.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool Utf8Arguments(int argc, wchar_t** argv, std::vector<std::string>* out, int* bad) {
  out->clear();
  for (int i = 0; i < argc; ++i) {
    const size_t length = std::wcslen(argv[i]);
    std::string utf8;
    // The system call returns 0 for a length of 0, the same as for a failure, so an empty argument
    // skips it and is stored as an empty string.
    if (length > 0) {
      const int n =
          ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], int(length), nullptr, 0, nullptr, nullptr);
      utf8.resize(size_t(n > 0 ? n : 0));
      if (n <= 0 || ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], int(length), utf8.data(), n, nullptr,
                                          nullptr) != n) {
        *bad = i;
        // *out keeps what was converted before the bad argument: with *bad at 2 it holds two
        // entries.
        return false;
      }
    }
    out->push_back(std::move(utf8));
  }
  return true;
}

void UseUtf8Console() {
  if (consoleCodePage != 0 || !(IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE))) return;
  const UINT current = ::GetConsoleOutputCP();
  if (current == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  // Saved only once the change has succeeded, so a console that was already in UTF-8, or refused
  // it, leaves 0 here and no exit handler.
  consoleCodePage = current;
  std::atexit(GiveBackConsole);
}

}  // namespace sfx::os
