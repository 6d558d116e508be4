// The one rule for carried names and paths: which ExtractedFileName values a
// file source may write into the temporary folder. The installer stub, and
// every tool that packs, lists, verifies or extracts a payload, asks this rule.
//
// A carried path is one or more parts joined by "\", in the bytes of a code
// page. The path is walked character by character, as the code page defines
// them: in the double-byte code pages 932, 936, 949 and 950 the second byte
// of a character may be 0x5C ("\") or 0x7C ("|") and is then part of the
// character, not a separator (e.g. 0x95 0x5C, a Japanese character in 932).
//
// Every part is a plain Windows file name:
//   - not empty (no "\" at the start or the end, no "\\", so no root and no
//     \\?\ or UNC form), not "." or "..";
//   - none of  < > : " / | ? *  and no character below 32 (":" would name a
//     drive or a stream);
//   - no dot or space at its end (Windows would strip it and write another name);
//   - not a name Windows reserves for a device, in any case and with or
//     without an extension (the part before the first dot, trailing spaces
//     dropped, is what counts): CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9,
//     COM and LPT followed by a superscript 1, 2 or 3 where the code page has
//     them, CONIN$, CONOUT$;
//   - at most 255 characters, one name's limit on Windows file systems;
//   - in a double-byte code page, every lead byte followed by a trail byte.
// The whole path, after the folder it is written into and a "\", fits the
// 259 characters (UTF-16 units, as the system counts them) that the ANSI
// calls allow: see PathFitsUnder. Which folder that is, is the machine's: the
// stub asks with its own, pack warns for a typical one.
//
// A path that passes the rule names a file inside the folder it is written
// into, and nothing else: no part can climb out, name a drive, a stream, a
// device or the folder itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfx {

inline constexpr size_t kMaxCarriedNameLength = 255;
// MAX_PATH less its terminating zero: the longest path the ANSI calls take.
inline constexpr size_t kMaxAnsiPath = 259;
inline constexpr char kPathSeparator = '\\';

enum class NameFault {
  None,
  Empty,
  DotName,      // "." or ".."
  Separator,    // "\", "/" or ":": the name would leave the folder, or name a drive or a stream
  Control,      // a character below 32
  Reserved,     // < > " | ? *
  TrailingDot,  // a dot or space at the end
  Device,
  TooLong,
  BadCharacter,  // a lead byte without its trail byte
};

// True for the double-byte code pages 932, 936, 949 and 950.
bool IsDoubleByteCodePage(uint32_t codePage);
// The size in bytes of the character that starts at text[at]: 2 for a lead
// byte of a double-byte code page followed by a trail byte, else 1.
size_t CharacterSize(const std::string& text, size_t at, uint32_t codePage);

// The first fault of one name (one part of a path), taken as bytes in
// codePage (65001 for UTF-8).
NameFault CarriedNameFault(const std::string& name, uint32_t codePage);

// The parts of a path, split at each "\" that is a character of its own.
std::vector<std::string> PathParts(const std::string& path, uint32_t codePage);

struct PathFault {
  NameFault fault = NameFault::None;
  std::string part;  // the part at fault
  explicit operator bool() const { return fault != NameFault::None; }
};
// The first fault of a carried path: of its parts, in order.
PathFault CarriedPathFault(const std::string& path, uint32_t codePage);

// The length of text as the system counts a path: UTF-16 units. Bytes where
// the code page cannot say.
size_t PathLength(const std::string& text, uint32_t codePage);
// True when folder + "\" + path stays within kMaxAnsiPath, the folder being
// folderLength units long (without a trailing "\").
bool PathFitsUnder(size_t folderLength, const std::string& path, uint32_t codePage);

// What the fault means, as the end of a sentence that begins with the name:
// "is a name Windows reserves for a device", "holds \"?\"", ...
std::string NameFaultText(NameFault fault, const std::string& name);
// The same for a path: the part's fault, naming the part where the path has several.
std::string PathFaultText(const PathFault& fault, const std::string& path);

}  // namespace sfx
