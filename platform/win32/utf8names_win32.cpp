// The file calls through the wide API, with names in UTF-8, for a tool that
// takes any name Unicode holds (os::UseUtf8Names).
// The seam's declarations before <windows.h>, whose macros would rename them.
#include "platform/os.h"
#include "platform/win32/wide.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/file_calls.h"

namespace sfx::os {
namespace {

// A name for the wide calls; one that is not UTF-8 fails as a name the file
// system cannot hold would.
bool WideName(const std::string& name, std::wstring* wide) {
  if (win32::WideOfUtf8(name, wide)) return true;
  ::SetLastError(ERROR_INVALID_NAME);
  // Callers report only failure, so the reason is left in the last error, where a failed system
  // call would leave it.
  return false;
}

FileHandle CreateFileWide(const std::string& path, FileAccess access, FileDisposition disposition) {
  std::wstring wide;
  if (!WideName(path, &wide)) return kInvalidFile;
  // Share mode 0 opens the file exclusively: the call fails if the file is already open elsewhere
  // for reading or writing, and others are kept out until this handle is closed.
  HANDLE file = ::CreateFileW(wide.c_str(), win32::DesiredAccess(access), 0, nullptr, win32::Creation(disposition),
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<FileHandle>(file);  // INVALID_HANDLE_VALUE is kInvalidFile
}

bool FileExistsWide(const std::string& path) {
  // FindFirstFileW would take these as wildcards and match other files.
  if (path.find_first_of("*?") != std::string::npos) return false;
  std::wstring wide;
  if (!WideName(path, &wide)) return false;
  WIN32_FIND_DATAW found;
  return win32::IsFileWithDosTime(::FindFirstFileW(wide.c_str(), &found), found);
}

bool DeleteFileWide(const std::string& path) {
  std::wstring wide;
  return WideName(path, &wide) && ::DeleteFileW(wide.c_str()) != 0;
}

bool CreateDirectoryWide(const std::string& path) {
  std::wstring wide;
  return WideName(path, &wide) && ::CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

uint32_t GetTempPathWide(uint32_t size, char* buffer) {
  wchar_t wide[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, wide);
  // On success the length leaves out the terminator, so it is at most MAX_PATH + 1; a larger
  // result is the size needed, not a length.
  if (length == 0 || length > MAX_PATH + 1) return 0;
  const std::string path = win32::Utf8OfWide(wide, length);
  // Sizes count UTF-8 bytes, which can outnumber the wide characters. A 20-byte path with size 20
  // returns 21, the size needed, and leaves buffer alone; with size 21 it is copied with its
  // terminator and 20 is returned.
  if (path.size() + 1 > size) return uint32_t(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return uint32_t(path.size());
}

bool SetEnvironmentVariableWide(const std::string& name, const std::string& value) {
  std::wstring wideName, wideValue;
  // An empty value is passed as an empty string, since a null pointer would delete the variable.
  return WideName(name, &wideName) && WideName(value, &wideValue) &&
         ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0;
}

std::string ModuleFileNameWide() {
  const std::wstring name = win32::WholeModuleFileName<wchar_t>(
      [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
  return win32::Utf8OfWide(name.data(), name.size());
}

bool LoadStringWide(uint32_t id, std::string* text) {
  wchar_t wide[4096];
  // The size is in characters, not bytes. A longer string is cut to fit, and a result of 0 covers
  // a missing string as well as an empty one; text then stays as it was.
  const int length = ::LoadStringW(::GetModuleHandleW(nullptr), UINT(id), wide, int(sizeof wide / sizeof *wide));
  if (length <= 0) return false;
  *text = win32::Utf8OfWide(wide, size_t(length));
  return true;
}

std::string ErrorTextWide(uint32_t code) {
  wchar_t text[512];
  // System messages may hold placeholders such as %1; no arguments are given to fill them, so the
  // ignore flag keeps them as text.
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text / sizeof *text, nullptr);
  if (length == 0) return "Error " + std::to_string(code);
  return win32::Utf8OfWide(text, win32::TrimmedLength(text, length));
}

std::FILE* OpenCFileWide(const std::string& path, const char* mode) {
  std::wstring widePath, wideMode;
  if (!WideName(path, &widePath) || !WideName(mode, &wideMode)) {
    // Callers of a C file call look to errno, which the last error set by WideName does not reach.
    errno = EINVAL;
    return nullptr;
  }
  return ::_wfopen(widePath.c_str(), wideMode.c_str());
}

constexpr win32::NameCalls kWideCalls{
    .createFile = CreateFileWide,
    .fileExists = FileExistsWide,
    .deleteFile = DeleteFileWide,
    .createDirectory = CreateDirectoryWide,
    .getTempPath = GetTempPathWide,
    .setEnvironmentVariable = SetEnvironmentVariableWide,
    .moduleFileName = ModuleFileNameWide,
    .loadString = LoadStringWide,
    .errorText = ErrorTextWide,
    .openCFile = OpenCFileWide,
};

}  // namespace

// nameCalls is a plain pointer, so this belongs before other threads make file calls.
void UseUtf8Names() { win32::nameCalls = &kWideCalls; }

}  // namespace sfx::os
