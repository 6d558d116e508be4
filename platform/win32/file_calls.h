// What the backend's file calls do alike in their ANSI form (os_win32.cpp)
// and their wide form (utf8names_win32.cpp). Included after <windows.h>.
#pragma once

#include <string>

#include "platform/os.h"

namespace sfx::os::win32 {

inline DWORD DesiredAccess(FileAccess access) {
  return access == FileAccess::Read    ? GENERIC_READ
         : access == FileAccess::Write ? GENERIC_WRITE
                                       : GENERIC_READ | GENERIC_WRITE;
}

inline DWORD Creation(FileDisposition disposition) {
  return disposition == FileDisposition::CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
}

// FileExists from what FindFirstFile found (search INVALID_HANDLE_VALUE when
// nothing): a file, not a folder, whose last-write time can be given as a
// DOS date and time. Closes the search.
template <class FindData>
bool IsFileWithDosTime(HANDLE search, const FindData& found) {
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  FILETIME local;
  WORD date, time;
  return ::FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && ::FileTimeToDosDateTime(&local, &date, &time);
}

// The length of a system text without its trailing line break, spaces and full stop.
template <class Char>
DWORD TrimmedLength(const Char* text, DWORD length) {
  while (length > 0 && (text[length - 1] == Char('\r') || text[length - 1] == Char('\n') ||
                        text[length - 1] == Char(' ') || text[length - 1] == Char('.')))
    --length;
  return length;
}

// GetModuleFileName's whole answer: get(buffer, size) is the call; the
// buffer grows until the name fits. Empty when the call fails.
template <class Char, class Get>
std::basic_string<Char> WholeModuleFileName(Get get) {
  std::basic_string<Char> name(MAX_PATH, Char(0));
  for (;;) {
    const DWORD length = get(name.data(), DWORD(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);  // cut off: try again with more room
  }
}

}  // namespace sfx::os::win32
