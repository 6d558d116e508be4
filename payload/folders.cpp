// The folders of carried paths, made as their files come.
#include "payload/folders.h"

#include <vector>

#include "payload/created.h"
#include "payload/names.h"
#include "platform/os.h"

namespace sfx {
namespace {

// The folders of the file before, which the files after it mostly share.
struct Last {
  std::string folder;
  std::vector<std::string> parts;
};
Last& LastFolders() {
  static Last last;
  return last;
}

}  // namespace

void MakeFoldersOf(const std::string& folder, const std::string& path, uint32_t codePage) {
  std::vector<std::string> parts = PathParts(path, codePage);
  parts.pop_back();  // the file's own name
  Last& last = LastFolders();
  size_t known = 0;
  if (last.folder == folder)
    while (known < parts.size() && known < last.parts.size() && parts[known] == last.parts[known]) ++known;
  std::string at = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    at += kPathSeparator;
    at += parts[i];
    if (i >= known && os::CreateDirectory(at)) CreatedPaths().NoteFolder(at);
  }
  last.folder = folder;
  last.parts = std::move(parts);
}

void ForgetKnownFolders() { LastFolders() = Last(); }

}  // namespace sfx
