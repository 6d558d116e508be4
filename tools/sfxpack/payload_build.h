// Building a payload form from a user's files and writing it as a component stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfx {

struct PackFile {
  std::string path;           // the file on this machine
  std::string extractedName;  // the name in the temporary folder; "" for the name part of path
  bool compress = true;
};

struct PackSettings {
  int jobs = 0;           // threads that compress; 0 for one per core, 1 for none beside the writer
  bool progress = false;  // a progress line on stderr, when it is a terminal
};

// The payload form ("TFRMFILES") as a component stream: one file source per
// file, in the order given, named FileSource1, FileSource2, ..., each storing
// its file raw or compressed. The bytes do not depend on the settings. Fails
// when a file cannot be read.
std::vector<uint8_t> WritePayload(const std::vector<PackFile>& files, const PackSettings& settings = {});

}  // namespace sfx
