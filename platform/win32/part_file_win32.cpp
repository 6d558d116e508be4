// Part files on Windows: named, and marked for deletion until the rename
// puts them in place, so that the system removes one however the process ends.
#include "platform/os.h"
#include "platform/win32/wide.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sfx::os {
namespace {

// The reason in the C runtime's words where it has them, as the tool's
// other messages give it (the same on every system).
std::string SystemReason() {
  const DWORD code = ::GetLastError();
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::strerror(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::strerror(EEXIST);
    default:
      return ErrorText(code);
  }
}

bool MarkForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool CreatePartFile(const std::string& target, PartFile* part, std::string* reason) {
  *part = PartFile{};
  part->target = target;
  part->named = true;
  std::wstring name;
  if (!win32::WideOfUtf8(target + ".sfxpack-part", &name)) {
    *reason = "the name is not UTF-8";
    return false;
  }
  HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = SystemReason();
    return false;
  }
  if (!MarkForDeletion(file, true)) {
    *reason = SystemReason();
    ::CloseHandle(file);
    ::DeleteFileW(name.c_str());
    return false;
  }
  const int descriptor = ::_open_osfhandle(intptr_t(file), _O_WRONLY | _O_BINARY);
  part->file = descriptor >= 0 ? ::_fdopen(descriptor, "wb") : nullptr;
  if (!part->file) {
    *reason = "cannot open it as a stream";
    if (descriptor >= 0)
      ::_close(descriptor);
    else
      ::CloseHandle(file);
    return false;
  }
  part->system = intptr_t(file);
  return true;
}

bool CommitPartFile(PartFile* part, std::string* reason) {
  HANDLE file = HANDLE(part->system);
  std::wstring target;
  bool done = win32::WideOfUtf8(part->target, &target);
  if (!done) *reason = "the name is not UTF-8";
  std::wstring full(MAX_PATH, L'\0');
  if (done) {
    for (;;) {
      const DWORD length = ::GetFullPathNameW(target.c_str(), DWORD(full.size()), full.data(), nullptr);
      if (length == 0) {
        *reason = SystemReason();
        done = false;
        break;
      }
      if (length < full.size()) {
        full.resize(length);
        break;
      }
      full.resize(length);
    }
  }
  // Kept, then renamed over the target through the open file: one step,
  // and the old target stays until it does.
  if (done && !MarkForDeletion(file, false)) {
    *reason = SystemReason();
    done = false;
  }
  if (done) {
    std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(full.size() * sizeof(wchar_t));
    std::copy(full.begin(), full.end(), rename->FileName);
    if (!::SetFileInformationByHandle(file, FileRenameInfo, rename, DWORD(buffer.size()))) {
      *reason = SystemReason();
      done = false;
      MarkForDeletion(file, true);
    }
  }
  std::fclose(part->file);  // closes the handle; a file still marked goes with it
  *part = PartFile{};
  return done;
}

void AbandonPartFile(PartFile* part) {
  if (!part->file) return;
  std::fclose(part->file);
  *part = PartFile{};
}

}  // namespace sfx::os
