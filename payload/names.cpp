// The carried-name rule.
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

// Both strings must end together: "CON" agrees with the start of "CONIN$" but is not equal to it.
bool SameAscii(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// The characters of name: code points where the code page can say, else bytes.
size_t CharacterCount(const std::string& name, uint32_t codePage) {
  std::string utf8 = name;
  if (codePage != 65001 && !os::CodePageToUtf8(codePage, name, &utf8)) return name.size();
  size_t count = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so C3 A9 counts as
  // one.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool IsDevice(const std::string& name, uint32_t codePage) {
  // Only the part before the first dot counts: "nul .txt" becomes "nul " and then "nul", a device.
  // "COM10" is none, as two digits follow COM.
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

NameFault CarriedNameFault(const std::string& name, uint32_t codePage) {
  // This test comes first because name.back() below needs a name that is not empty.
  if (name.empty()) return NameFault::Empty;
  if (name == "." || name == "..") return NameFault::DotName;
  if (name.find_first_of(kSeparators) != std::string::npos) return NameFault::Separator;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 32) return NameFault::Control;
  if (name.find_first_of(kReserved) != std::string::npos) return NameFault::Reserved;
  if (name.back() == '.' || name.back() == ' ') return NameFault::TrailingDot;
  if (IsDevice(name, codePage)) return NameFault::Device;
  if (CharacterCount(name, codePage) > kMaxCarriedNameLength) return NameFault::TooLong;
  return NameFault::None;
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
      // Needs the name that gave the fault: without a reserved character in it, the index would be
      // npos.
      return std::string("holds \"") + name[name.find_first_of(kReserved)] + "\", which Windows file names cannot hold";
    case NameFault::TrailingDot:
      return name.back() == '.' ? "ends in a dot, which Windows drops" : "ends in a space, which Windows drops";
    case NameFault::Device:
      return "is a name Windows reserves for a device";
    case NameFault::TooLong:
      return "is longer than 255 characters";
  }
  return "";
}

}  // namespace sfx
