// The steps of the install sequence that every run shares: the extraction
// of the payload with its check, and the texts of the installer's boxes.
#pragma once

#include <cstdint>
#include <string>

namespace sfx {

// Creates the payload form, which writes every carried file. With a checksum
// record each file is compared as it is written, and the payload as a whole
// once read: what the record does not confirm never reaches the program to
// run (the damaged installer's box, exit code 1). Without one, the reading is
// the plain one and its errors pass on.
void ExtractPayload();

// The box of a damaged installer naming what is wrong (line 2, or the
// installer itself), then the halt with exit code 1.
[[noreturn]] void DamagedInstaller(const std::string& line2);
[[noreturn]] void DamagedInstaller();
// The damaged installer's box text.
std::string DamagedText(const std::string& line2);

// The text of a box about the temporary folder: two lines, the line asking
// to clear the folder, and an empty line.
std::string ErrorBoxText(const std::string& line1, const std::string& line2);
// The flags of the installer's own boxes.
uint32_t ErrorBoxFlags();

// The system's reason for a failed start, its inserts (%1, %2, ...) filled with the file.
std::string StartFailure(uint32_t code, const std::string& file);

}  // namespace sfx
