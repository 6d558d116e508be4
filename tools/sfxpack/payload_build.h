// Building a payload form from a user's files and writing it as a component stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

struct PackFile {
  std::string path;           // the file on this machine
  std::string extractedName;  // the name in the temporary folder; "" for the name part of path
  std::string storedPath;     // FileName as the payload stores it; "" for path as it is
  bool compress = true;
  int64_t size = -1;  // its size when the caller knows it already; -1: asked of the file system
};

struct PackSettings {
  int jobs = 0;           // threads that compress; 0 for one per core, 1 for none beside the writer
  bool progress = false;  // a progress line on stderr, when it is a terminal
  int level = 1;          // the compression level, MinCompressionLevel..MaxCompressionLevel
};

// Follows the payload stream while it is written, on the writer's thread.
class PayloadObserver {
 public:
  virtual ~PayloadObserver() = default;
  // The stream has grown at its end; `written` is all of it so far. Those
  // bytes stay where they are, unchanged, until Moving is called.
  virtual void Written(std::span<const uint8_t> written) = 0;
  // The bytes are about to move, change or be freed: nothing Written gave
  // may be used once this returns. No call follows. The bytes WritePayload
  // returns are the ones Written gave, and stay valid as long as that vector
  // is neither changed nor freed.
  virtual void Moving() = 0;
};

// The payload form ("TFRMFILES") as a component stream: one file source per
// file, in the order given, named FileSource1, FileSource2, ..., each storing
// its file raw or compressed. The bytes depend on the level alone of the
// settings (level 1: the file source's own compression, byte for byte). Fails
// when a file cannot be read.
std::vector<uint8_t> WritePayload(const std::vector<PackFile>& files, const PackSettings& settings = {},
                                  PayloadObserver* observer = nullptr);

}  // namespace sfx
