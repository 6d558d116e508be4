// Checks an author's branding and writes it into the stub's resources.
#include "tools/sfxpack/pack/brand.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "payload/texts.h"
#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/typinfo.h"
#include "platform/utf8.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/string_table.h"
#include "tools/sfxpack/read/branding.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

constexpr size_t kMaxText = 1024;  // UTF-16 units; the stub reads texts into a buffer of 4096 bytes

// ---- Code pages: the two places that convert -----------------------------
// Whether character c exists in the installer's code page: the stub shows
// its texts through the ANSI calls, so each must exist there.
bool InInstallerCodePage(uint32_t codePage, char32_t c) {
  std::string text, bytes;
  utf8::Append(c, text);
  return os::Utf8ToCodePage(codePage, text, &bytes);
}
// ---------------------------------------------------------------------------

// A text for the stub: well-formed UTF-8, no control characters, every
// character in the installer's code page; given as UTF-16 for the string table.
std::u16string StubText(uint32_t codePage, const std::string& text, const std::string& where) {
  const auto decoded = utf8::CodePoints(text);
  if (!decoded) throw Exception(where + ": the text is not UTF-8");
  if (decoded->empty()) throw Exception(where + ": the text is empty");
  for (char32_t c : *decoded) {
    if (c < 0x20 || c == 0x7F) throw Exception(where + ": the text holds a control character");
    if (!InInstallerCodePage(codePage, c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", unsigned(c));
      throw Exception(where + ": " + hex + " cannot be written in the installer's code page (" +
                      std::to_string(codePage) + ")");
    }
  }
  std::u16string out = utf8::Utf16(*decoded);
  if (out.size() > kMaxText) throw Exception(where + ": the text is longer than " + std::to_string(kMaxText));
  return out;
}

// How many %s a text takes; -1 if it holds a % that is neither %s nor %%.
int Placeholders(std::string_view text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == 's') {
      ++count;
    } else if (i + 1 >= text.size() || text[i + 1] != '%') {
      return -1;
    }
    ++i;
  }
  return count;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void PutText(uint32_t codePage, std::map<uint16_t, std::u16string>& texts, const TextEntry& entry,
             const std::string& value, const std::string& where) {
  const int wanted = Placeholders(entry.text);
  if (Placeholders(value) != wanted)
    throw Exception(where + ": " + entry.key + " takes " + std::to_string(wanted) +
                    " %s (and % only as %s or %%), as in \"" + entry.text + "\"");
  texts[uint16_t(entry.id)] = StubText(codePage, CarriedText(entry, value), where);
}

// The version keys Windows and Explorer know, in their spelling.
const char* const kVersionKeys[] = {"Comments",         "CompanyName",     "FileDescription", "FileVersion",
                                    "InternalName",     "LegalCopyright",  "LegalTrademarks", "OriginalFilename",
                                    "PrivateBuild",     "ProductName",     "ProductVersion",  "SpecialBuild"};

std::string VersionKey(const std::string& key) {
  for (const char* known : kVersionKeys)
    if (SameText(key, known)) return known;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      throw Exception("--version-info " + key + ": a key is letters and digits, such as ProductName");
  return key;
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Replaces the second group of the first match of `pattern` in `text`.
void ReplaceFirst(std::string& text, const char* pattern, const std::string& replacement) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return;
  text.replace(size_t(match.position(2)), size_t(match.length(2)), replacement);
}

}  // namespace

namespace {

using VersionStrings = std::vector<std::pair<std::string, std::string>>;

std::string& VersionString(VersionStrings& strings, const char* key) {
  return std::find_if(strings.begin(), strings.end(), [&](const auto& s) { return s.first == key; })->second;
}

// The version strings: the neutral default, then the author's keys over it;
// the ProductVersion is the FileVersion, the FileDescription the ProductName,
// unless given.
VersionStrings VersionStringsOf(const std::vector<std::string>& items) {
  VersionStrings strings = {
      {"FileDescription", "Installer"},
      {"FileVersion", "1.0.0.0"},
      {"ProductVersion", ""},
  };
  bool productVersionGiven = false, fileDescriptionGiven = false;
  for (const std::string& item : items) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) throw Exception("--version-info " + item + ": expected KEY=VALUE");
    const std::string key = VersionKey(item.substr(0, eq));
    const std::string value = item.substr(eq + 1);
    const auto decoded = utf8::CodePoints(value);
    if (!decoded || decoded->empty() || utf8::Utf16(*decoded).size() > kMaxText)
      throw Exception("--version-info " + key + ": the value must be UTF-8 text of 1 to 1024 characters");
    if (key == "ProductVersion") productVersionGiven = true;
    if (key == "FileDescription") fileDescriptionGiven = true;
    auto it = std::find_if(strings.begin(), strings.end(), [&](const auto& s) { return s.first == key; });
    if (it != strings.end())
      it->second = value;
    else
      strings.emplace_back(key, value);
  }
  if (!productVersionGiven) VersionString(strings, "ProductVersion") = VersionString(strings, "FileVersion");
  // What Task Manager and the elevation prompt show is the FileDescription:
  // the product's name rather than "Installer", unless given.
  if (!fileDescriptionGiven)
    for (const auto& [key, value] : strings)
      if (key == "ProductName") VersionString(strings, "FileDescription") = value;
  return strings;
}

pe::VersionInfo VersionInfoOf(VersionStrings& strings) {
  pe::VersionInfo version;
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    uint16_t* numbers = std::string(key) == "FileVersion" ? version.fileVersion : version.productVersion;
    if (!pe::ParseVersionNumbers(VersionString(strings, key), numbers))
      throw Exception(std::string("--version-info ") + key + "=" + VersionString(strings, key) +
                      ": a version starts with up to four numbers of at most 65535, such as 1.2.3.4");
  }
  for (const auto& [key, value] : strings)
    version.strings.emplace_back(utf8::Utf16(*utf8::CodePoints(key)), utf8::Utf16(*utf8::CodePoints(value)));
  try {
    pe::BuildVersionInfo(version);
  } catch (const pe::PeError& e) {
    throw Exception("--version-info: " + e.Message());
  }
  return version;
}

// The product's name made an assembly name (letters, digits, '.', '-', '_';
// other runs become one '.').
std::string AssemblyName(const std::string& product) {
  std::string name;
  for (char c : product) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    if (ok)
      name += c;
    else if (!name.empty() && name.back() != '.')
      name += '.';
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// The lines of a texts file, key = value, into texts.
void ReadTextsFile(const std::string& path, uint32_t codePage, std::map<uint16_t, std::u16string>& texts) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::map<std::string, int> seen;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number);
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 byte order mark
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos) throw Exception(where + ": expected key = value");
    const std::string key = Trim(trimmed.substr(0, eq));
    const TextEntry* entry = FindTextEntry(key);
    if (!entry) throw Exception(where + ": unknown key \"" + key + "\" (sfxpack texts lists the keys)");
    if (seen.count(key))
      throw Exception(where + ": " + key + " is given twice (first on line " + std::to_string(seen[key]) + ")");
    seen[key] = number;
    PutText(codePage, texts, *entry, Trim(trimmed.substr(eq + 1)), where);
  }
}

}  // namespace

TBrand::TBrand(const BrandOptions& options, uint32_t codePage) : admin_(options.admin) {
  VersionStrings strings = VersionStringsOf(options.versionInfo);
  version_ = VersionInfoOf(strings);

  // The manifest's identity, from the product's name.
  for (const auto& [key, value] : strings) {
    if (key != "ProductName") continue;
    if (const std::string name = AssemblyName(value); !name.empty()) assemblyName_ = name;
    description_ = value;
    const uint16_t* v = version_.fileVersion;
    assemblyVersion_ = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                       std::to_string(v[3]);
  }

  if (!options.icon.empty()) {
    icon_ = ReadWholeFile(options.icon);
    try {
      pe::ParseIconFile(icon_);
    } catch (const pe::PeError& e) {
      throw Exception(options.icon + ": " + e.Message());
    }
  }

  // Texts: the title first, then the texts file, which may override it.
  if (options.title) {
    const std::string title = *options.title;
    PutText(codePage, texts_, *FindTextEntry("window.product"), title, "--title");
    PutText(codePage, texts_, *FindTextEntry("box.title"), title, "--title");
  }
  if (!options.texts.empty()) ReadTextsFile(options.texts, codePage, texts_);
}

void TBrand::Apply(pe::PeImage& image) const {
  const uint16_t language = image.ResourceLanguage();
  using pe::ResourceId;

  image.RemoveResources(ResourceId::FromId(pe::kRtVersion));
  image.SetResource(ResourceId::FromId(pe::kRtVersion), ResourceId::FromId(1), language,
                    pe::BuildVersionInfo(version_));

  if (!icon_.empty()) {
    const pe::IconGroup group = pe::ParseIconFile(icon_);
    image.RemoveResources(ResourceId::FromId(pe::kRtIcon));
    image.RemoveResources(ResourceId::FromId(pe::kRtGroupIcon));
    for (size_t i = 0; i < group.images.size(); ++i)
      image.SetResource(ResourceId::FromId(pe::kRtIcon), ResourceId::FromId(uint16_t(i + 1)), language,
                        group.images[i]);
    image.SetResource(ResourceId::FromId(pe::kRtGroupIcon), ResourceId::FromName(u"MAINICON"), language,
                      group.Group(1));
  }

  if (assemblyName_ || admin_) {
    for (const pe::Resource& r : image.Resources()) {
      if (!(r.type == ResourceId::FromId(pe::kRtManifest))) continue;
      std::string xml(r.data.begin(), r.data.end());
      if (assemblyName_) {
        ReplaceFirst(xml, R"re((<assemblyIdentity\b[^>]*\bname=")([^"]*))re", *assemblyName_);
        ReplaceFirst(xml, R"re((<assemblyIdentity\b[^>]*\bversion=")([^"]*))re", *assemblyVersion_);
        ReplaceFirst(xml, "(<description>)([^<]*)</description>", XmlEscaped(*description_));
      }
      if (admin_) ReplaceFirst(xml, R"re((<requestedExecutionLevel\b[^>]*\blevel=")([^"]*))re", "requireAdministrator");
      image.SetResource(r.type, r.name, r.language, std::vector<uint8_t>(xml.begin(), xml.end()));
    }
  }

  image.RemoveResources(ResourceId::FromId(pe::kRtString));
  for (auto& [block, data] : pe::BuildStringBlocks(texts_))
    image.SetResource(ResourceId::FromId(pe::kRtString), ResourceId::FromId(block), language, std::move(data));
}

}  // namespace sfx
