// What this run of the installer created, in the order it did, so that a
// clean-up removes exactly that and nothing else, newest first: the files
// before the folders that hold them.
//
// Noting is off until Track(true): an installer that cleans nothing up keeps
// no list. Whoever creates a file or a folder for the run (the file sources,
// the private folder, any folder made on the way to a file) notes it at once
// after the call that made it succeeded.
#pragma once

#include <string>
#include <vector>

namespace sfx {

class TCreatedPaths {
 public:
  struct Entry {
    std::string path;
    bool folder = false;
  };

  void Track(bool on) { tracking_ = on; }
  bool Tracking() const { return tracking_; }
  void NoteFile(const std::string& path);
  void NoteFolder(const std::string& path);
  const std::vector<Entry>& Entries() const { return entries_; }

  // Removes every entry, newest first (DeleteFile for a file, RemoveDirectory
  // for a folder). One that cannot be removed (a file still in use, a folder
  // something else put a file into) stays; the rest still go. Returns how
  // many stayed; the list is empty afterwards.
  size_t RemoveAll();

 private:
  bool tracking_ = false;
  std::vector<Entry> entries_;
};

// The one list of this process.
TCreatedPaths& CreatedPaths();

}  // namespace sfx
