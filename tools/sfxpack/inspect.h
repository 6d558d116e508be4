// Reading a payload without writing files: what each file source carries,
// and whether every file would extract.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfx {

class TStream;

struct CarriedFile {
  std::string name;           // FileSource1, ...
  std::string fileName;       // the stored FileName ("" when none was stored)
  std::string extractedName;  // the name in the temporary folder
  bool compressed = false;
  int64_t storedSize = 0;     // bytes of FileData
  int64_t size = 0;           // bytes of the file
  uint32_t crc = 0;           // CRC-32 of the file's bytes
};

// Reads the whole payload stream through the reader and the file sources'
// own properties, expanding every file in memory. Fails with the error the
// installer would show for the same payload (e.g. "Error reading
// FileSource3.FileData: Stream read error").
std::vector<CarriedFile> InspectPayload(TStream& payload);

}  // namespace sfx
