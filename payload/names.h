// The one rule for carried names: which ExtractedFileName values a file
// source may write into the temporary folder. The installer stub, and every
// tool that packs, lists, verifies or extracts a payload, asks this rule.
//
// A carried name is a plain Windows file name, in the bytes of a code page:
//   - not empty, not "." or "..";
//   - none of  < > : " / \ | ? *  and no character below 32;
//   - no dot or space at its end (Windows would strip it and write another name);
//   - not a name Windows reserves for a device, in any case and with or
//     without an extension (the part before the first dot, trailing spaces
//     dropped, is what counts): CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9,
//     COM and LPT followed by a superscript 1, 2 or 3 where the code page has
//     them, CONIN$, CONOUT$;
//   - at most 255 characters, one name's limit on Windows file systems.
// Whether the temporary folder and the name together fit a path is up to the
// machine: there the open of the target fails and says so.
#pragma once

#include <cstdint>
#include <string>

namespace sfx {

inline constexpr size_t kMaxCarriedNameLength = 255;

enum class NameFault {
  None,
  Empty,
  DotName,      // "." or ".."
  Separator,    // "\", "/" or ":": the name would leave the folder
  Control,      // a character below 32
  Reserved,     // < > " | ? *
  TrailingDot,  // a dot or space at the end
  Device,
  TooLong,
};

// The first fault of name, taken as bytes in codePage (65001 for UTF-8).
NameFault CarriedNameFault(const std::string& name, uint32_t codePage);

// What the fault means, as the end of a sentence that begins with the name:
// "is a name Windows reserves for a device", "holds \"?\"", ...
std::string NameFaultText(NameFault fault, const std::string& name);

}  // namespace sfx
