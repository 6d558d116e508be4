// The list of what this run created, and its removal.
#include "payload/created.h"

#include "platform/files.h"
#include "platform/os.h"

namespace sfx {

void TCreatedPaths::NoteFile(const std::string& path) {
  if (!tracking_) return;
  for (const Entry& entry : entries_)
    if (!entry.folder && entry.path == path) return;  // written again: one removal
  entries_.push_back({path, false});
}

void TCreatedPaths::NoteFolder(const std::string& path) {
  if (tracking_) entries_.push_back({path, true});
}

size_t TCreatedPaths::RemoveAll() {
  size_t stayed = 0;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const bool gone = it->folder ? os::RemoveDirectory(it->path) : DeleteFile(it->path);
    if (!gone) ++stayed;
  }
  entries_.clear();
  return stayed;
}

TCreatedPaths& CreatedPaths() {
  static TCreatedPaths paths;
  return paths;
}

}  // namespace sfx
