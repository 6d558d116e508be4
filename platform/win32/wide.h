// Names in UTF-8 on Windows (os::UseUtf8Names): the file calls of the
// backend hand over to these, the wide calls' forms, once they are set.
// They live apart from the backend so that a program that keeps the ANSI
// calls (the stub) links none of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/os.h"

namespace sfx::os::win32 {

struct NameCalls {
  FileHandle (*createFile)(const std::string& path, FileAccess access, FileDisposition disposition);
  bool (*fileExists)(const std::string& path);
  bool (*deleteFile)(const std::string& path);
  bool (*createDirectory)(const std::string& path);
  uint32_t (*getTempPath)(uint32_t size, char* buffer);
  bool (*setEnvironmentVariable)(const std::string& name, const std::string& value);
  std::string (*moduleFileName)();
  bool (*loadString)(uint32_t id, std::string* text);
  std::string (*errorText)(uint32_t code);
  std::FILE* (*openCFile)(const std::string& path, const char* mode);
};

// nullptr: the ANSI calls.
extern const NameCalls* nameCalls;

// UTF-8 as UTF-16; false when it is not valid UTF-8.
bool WideOfUtf8(const std::string& text, std::wstring* wide);
// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8OfWide(const wchar_t* text, size_t length);
// The same, but false for a lone surrogate, which has no UTF-8 form.
bool Utf8OfValidWide(const std::wstring& wide, std::string* text);

}  // namespace sfx::os::win32
