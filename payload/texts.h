// The stub's replaceable texts: one table of keys, string ids and the texts an installer shows by default.
//
// An installer's author may replace any of these texts; the replacements
// travel in the installer's string table under the text's id. A text the
// installer does not carry is the default below, byte for byte, so an
// installer without replacements shows exactly the texts it always has.
//
// Texts marked with %s in their default take the same number of %s (and no
// other %) in a replacement; sfxpack refuses anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sfx {

enum class TextId : uint16_t {
  kWindowStatus = 1,  // the status window's first text, until the install sequence runs
  kWindowProduct,     // the status window's product line (bottom right)
  kStatusCopying,     // the status text while files are extracted
  kStatusLaunching,   // the status text before Setup.exe starts
  kBoxTitle,          // the title of the installer's own boxes
  kExtractFailedLine1,
  kExtractFailedLine2,  // %s: the file in the temporary folder
  kSetupMissingLine1,
  kSetupMissingLine2,  // %s: the setup program's path
  kSetupFailedLine1,
  kSetupFailedLine2,       // %s: the setup program's path, %s: the system's reason
  kRemoveTempFiles,        // the last line of the boxes about the temporary folder
  kDamagedLine1,           // the box of an installer that its checksum record does not confirm
  kDamagedFileLine2,       // %s: the damaged file in the temporary folder
  kDamagedInstallerLine2,  // %s: the installer's file name
  kFolderFailedLine2,      // %s: the private folder, %s: the system's reason
  kWaitFailedLine1,        // the box of a wait for the setup program that failed
  kNeedsUtf8Line1,         // the box of an installer of UTF-8 names on a Windows that does not run it in UTF-8
  kNeedsUtf8Line2,
};

struct TextEntry {
  TextId id;         // also the string's id in the installer's string table
  const char* key;   // what an author writes in a texts file
  const char* text;  // the default
};

// Every replaceable text, in the order `sfxpack texts` prints them.
std::span<const TextEntry> TextTable();
const TextEntry* FindTextEntry(std::string_view key);  // case-sensitive; null if unknown

// The installer's replacement for `id`, if it carries one.
std::optional<std::string> CarriedText(TextId id);
// The text to show: the installer's replacement, else the default.
std::string Text(TextId id);

}  // namespace sfx
