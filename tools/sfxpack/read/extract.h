// sfxpack extract: the payload written into a folder as the installer writes
// it into the temporary folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

struct ExtractCount {
  int files = 0;     // files in the folder afterwards
  int replaced = 0;  // files of this payload replaced by a later one of the same name
  std::vector<std::string> written;  // the names written, in order, as this system's names
};

// Runs the installer's own reading and file sources over payload, with the
// status window's Form1 present and the temporary folder moved to folder,
// and with what Windows does by itself done here too: a name equal to an
// entry of the folder where case does not count replaces that entry (a
// plain file, deleted as the installer deletes it; a symbolic link, removed,
// never followed); a folder or other entry under the name stops the
// extraction as the installer's open would. Names (bytes in codePage) are
// checked by the carried-name rule in that code page and written as this
// system's names. Fails with the installer's errors.
ExtractCount ExtractPayload(std::span<const uint8_t> payload, uint32_t codePage, const std::string& folder);

}  // namespace sfx
