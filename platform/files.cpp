// File helpers over the OS seam.
#include "platform/files.h"

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/os.h"

namespace sfx {

// Passes file checks, deletion and creation to the OS layer and splits paths at their last
// delimiter. The file operations report failure as false, while TempFolder throws.
bool FileExists(const std::string& path) { return os::FileExists(path); }

bool DeleteFile(const std::string& path) { return os::DeleteFile(path); }

bool FileCreateTruncate(const std::string& path) {
  os::FileHandle file = os::CreateFile(path, os::FileAccess::ReadWrite, os::FileDisposition::CreateAlways);
  if (file == os::kInvalidFile) return false;
  os::CloseFile(file);
  return true;
}

namespace {
size_t AfterLastDelimiter(const std::string& path) {
  size_t at = path.find_last_of("\\:");
  // In "C:\a\b.txt" the last delimiter is at 4, so 5 is returned: the name starts there and the
  // folder part is the first 5 characters.
  return at == std::string::npos ? 0 : at + 1;
}
}  // namespace

std::string ExtractFileName(const std::string& path) { return path.substr(AfterLastDelimiter(path), 255); }

std::string ExtractFilePath(const std::string& path) { return path.substr(0, AfterLastDelimiter(path)); }

std::string TempFolder() {
  char buffer[260];
  const uint32_t n = os::GetTempPath(sizeof buffer, buffer);
  // A result of 260 or more is the size needed, not a path length. Rejecting 0 also keeps back()
  // off an empty string.
  if (n == 0 || n >= sizeof buffer) throw Exception(msg::kTempPathUnavailable);
  std::string folder(buffer, n);
  if (folder.back() == '\\') folder.pop_back();
  return folder;
}

}  // namespace sfx
