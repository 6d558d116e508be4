// The folder the payload fuzz targets extract into: one of its own under
// /tmp, whose "temp" folder stands for the user's temporary folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "compression/lzrw1kh.h"
#include "platform/host/host.h"

namespace sfx::fuzz {

// Made on the first call, with the temporary folder set to its "temp", boxes
// that ask to end the program answered as if they could not be shown, and
// the codec's table allocated.
inline const std::filesystem::path& Sandbox() {
  static const std::filesystem::path root = [] {
    char pattern[] = "/tmp/sfx-fuzz-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir / "temp");
    os::host::SetTempPath((dir / "temp").string() + "\\");
    os::host::SetDefaultMessageBoxAnswer(0);
    AllocateMatchTable();
    return dir;
  }();
  return root;
}

// After a read: aborts when anything was written beside "temp", or anything
// in it is no plain file directly there; then empties it for the next input.
inline void CheckAndEmptySandbox() {
  const std::filesystem::path& root = Sandbox();
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path().filename() != "temp") {
      std::fprintf(stderr, "written outside the temporary folder: %s\n", entry.path().c_str());
      std::abort();
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(root / "temp")) {
    if (!entry.is_regular_file()) {
      std::fprintf(stderr, "not a plain file: %s\n", entry.path().c_str());
      std::abort();
    }
    std::filesystem::remove(entry.path());
  }
}

}  // namespace sfx::fuzz
