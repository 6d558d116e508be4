// The carried-name and carried-path rule.
#include "payload/names.h"

#include <cctype>

#include "platform/os.h"

namespace sfx {
namespace {

// Decides whether a name may be used for an extracted file, and words the reason when it may not.
// CarriedNameFault runs its tests in a fixed order and returns the first that fails; NameFaultText
// turns that result into the end of a sentence. The two share the character lists, so both must be
// given the same name. No state is kept between calls.
constexpr char kSeparators[] = "\\/:";
constexpr char kReserved[] = "<>\"|?*";

bool In(char c, const char* set) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

// Lead and trail bytes as Windows defines them for its double-byte code pages.
bool IsLead(uint32_t codePage, uint8_t b) {
  switch (codePage) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

bool IsTrail(uint32_t codePage, uint8_t b) {
  switch (codePage) {
    case 932:
      return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    case 936:
      return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
    case 949:
      return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
    case 950:
      return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    default:
      return false;
  }
}

// The first single-byte character of name found in set; npos when none.
size_t FindCharacter(const std::string& name, const char* set, uint32_t codePage) {
  for (size_t i = 0; i < name.size(); i += CharacterSize(name, i, codePage))
    if (In(name[i], set)) return i;
  return std::string::npos;
}

// Both strings must end together: "CON" agrees with the start of "CONIN$" but is not equal to it.
bool SameAscii(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

bool IsDevice(const std::string& name, uint32_t codePage) {
  // "." and " " are never trail bytes: a byte search finds the characters.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (SameAscii(base, device)) return true;
  if (base.size() < 4 || !(SameAscii(base.substr(0, 3), "COM") || SameAscii(base.substr(0, 3), "LPT"))) return false;
  const std::string digit = base.substr(3);
  if (digit.size() == 1 && std::isdigit(static_cast<unsigned char>(digit[0]))) return true;
  // Superscript one, two and three, as the code page writes them (where it has them).
  for (const char* superscript : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    std::string form;
    if (os::Utf8ToCodePage(codePage, superscript, &form) && digit == form) return true;
  }
  return false;
}

}  // namespace

bool IsDoubleByteCodePage(uint32_t codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

size_t CharacterSize(const std::string& text, size_t at, uint32_t codePage) {
  const bool pair =
      at + 1 < text.size() && IsLead(codePage, uint8_t(text[at])) && IsTrail(codePage, uint8_t(text[at + 1]));
  return pair ? 2 : 1;
}

NameFault CarriedNameFault(const std::string& name, uint32_t codePage) {
  if (name.empty()) return NameFault::Empty;
  if (name == "." || name == "..") return NameFault::DotName;
  // In a double-byte code page, where the characters are decides where the
  // separators are: a pair that is no character could be split otherwise.
  if (IsDoubleByteCodePage(codePage)) {
    for (size_t i = 0; i < name.size(); i += CharacterSize(name, i, codePage))
      if (IsLead(codePage, uint8_t(name[i])) && CharacterSize(name, i, codePage) == 1) return NameFault::BadCharacter;
    std::string utf8;
    if (!os::CodePageToUtf8(codePage, name, &utf8)) return NameFault::BadCharacter;
  }
  if (FindCharacter(name, kSeparators, codePage) != std::string::npos) return NameFault::Separator;
  for (size_t i = 0; i < name.size(); i += CharacterSize(name, i, codePage))
    if (static_cast<unsigned char>(name[i]) < 32) return NameFault::Control;
  if (FindCharacter(name, kReserved, codePage) != std::string::npos) return NameFault::Reserved;
  // A trail byte is never a dot or a space.
  if (name.back() == '.' || name.back() == ' ') return NameFault::TrailingDot;
  if (IsDevice(name, codePage)) return NameFault::Device;
  if (PathLength(name, codePage) > kMaxCarriedNameLength) return NameFault::TooLong;
  return NameFault::None;
}

std::vector<std::string> PathParts(const std::string& path, uint32_t codePage) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < path.size();) {
    const size_t size = CharacterSize(path, i, codePage);
    if (size == 1 && path[i] == kPathSeparator)
      parts.emplace_back();
    else
      parts.back().append(path, i, size);
    i += size;
  }
  return parts;
}

PathFault CarriedPathFault(const std::string& path, uint32_t codePage) {
  for (const std::string& part : PathParts(path, codePage))
    if (const NameFault fault = CarriedNameFault(part, codePage); fault != NameFault::None) return {fault, part};
  return {};
}

size_t PathLength(const std::string& text, uint32_t codePage) {
  std::string utf8 = text;
  if (codePage != 65001 && !os::CodePageToUtf8(codePage, text, &utf8)) return text.size();
  size_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;
    if (b >= 0xF0) ++units;  // beyond the first plane: a surrogate pair
  }
  return units;
}

bool PathFitsUnder(size_t folderLength, const std::string& path, uint32_t codePage) {
  return folderLength + 1 + PathLength(path, codePage) <= kMaxAnsiPath;
}

std::string NameFaultText(NameFault fault, const std::string& name) {
  switch (fault) {
    case NameFault::None:
      return "is a plain file name";
    case NameFault::Empty:
      return "is empty";
    case NameFault::DotName:
      return "names a folder, not a file";
    case NameFault::Separator:
      return "would leave the temporary folder";
    case NameFault::Control:
      return "holds a control character";
    case NameFault::Reserved:
      return std::string("holds \"") + name[name.find_first_of(kReserved)] + "\", which Windows file names cannot hold";
    case NameFault::TrailingDot:
      return name.back() == '.' ? "ends in a dot, which Windows drops" : "ends in a space, which Windows drops";
    case NameFault::Device:
      return "is a name Windows reserves for a device";
    case NameFault::TooLong:
      return "is longer than 255 characters";
    case NameFault::BadCharacter:
      return "holds a byte that is no character of its code page";
  }
  return "";
}

std::string PathFaultText(const PathFault& fault, const std::string& path) {
  if (fault.part == path) return NameFaultText(fault.fault, fault.part);
  if (fault.fault == NameFault::Empty) return "has an empty part (a \"\\\" at its start or end, or two together)";
  if (fault.fault == NameFault::DotName) return "has a part \"" + fault.part + "\", which would leave its folder";
  return "has a part \"" + fault.part + "\" that " + NameFaultText(fault.fault, fault.part);
}

}  // namespace sfx
