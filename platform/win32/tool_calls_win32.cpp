// The calls of the OS seam that only the tool makes: C streams, the
// environment and the upper case of names. They live apart from the rest of
// the backend so that a program that makes none of them (the stub) links
// none of their imports: a member of the library that is linked brings in
// every import its code names, whether what names it is kept or not.
#include "platform/os.h"
#include "platform/win32/wide.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#undef SetEnvironmentVariable

namespace sfx::os {

std::FILE* OpenCFile(const std::string& path, const char* mode) {
  if (win32::nameCalls) return win32::nameCalls->openCFile(path, mode);
  return std::fopen(path.c_str(), mode);
}

bool SetEnvironmentVariable(const std::string& name, const std::string& value) {
  if (win32::nameCalls) return win32::nameCalls->setEnvironmentVariable(name, value);
  return ::SetEnvironmentVariableA(name.c_str(), value.c_str()) != 0;
}

std::string UpperCaseUtf8(const std::string& text) {
  std::wstring wide;
  std::string out;
  if (!win32::WideOfUtf8(text, &wide)) return text;
  if (!wide.empty()) ::CharUpperBuffW(wide.data(), DWORD(wide.size()));
  return win32::Utf8OfValidWide(wide, &out) ? out : text;
}

}  // namespace sfx::os
