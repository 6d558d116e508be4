// The branding an installer carries: its version strings and the texts its stub shows.
#include "tools/sfxpack/read/branding.h"

#include <map>
#include <string_view>

#include "payload/texts.h"
#include "platform/utf8.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/string_table.h"
#include "tools/pe/version_info.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

std::map<uint16_t, std::u16string> CarriedTexts(const pe::PeImage& image) {
  std::map<uint16_t, std::u16string> carried;
  for (const pe::Resource& r : image.Resources())
    if (r.type == pe::ResourceId::FromId(pe::kRtString) && !r.name.IsName())
      for (auto& [id, text] : pe::ParseStringBlock(r.name.Id(), r.data)) carried[id] = text;
  return carried;
}

bool TakesInserts(const TextEntry& entry) { return std::string_view(entry.text).find("%s") != std::string_view::npos; }

}  // namespace

std::string CarriedText(const TextEntry& entry, const std::string& written) {
  if (TakesInserts(entry)) return written;
  std::string out;
  for (size_t i = 0; i < written.size(); ++i) {
    out += written[i];
    if (written[i] == '%') ++i;  // the second % of the pair (pack allows % only so)
  }
  return out;
}

std::string WrittenText(const TextEntry& entry, const std::string& carried) {
  if (TakesInserts(entry)) return carried;
  std::string out;
  for (const char c : carried) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

std::string BrandJson(const pe::PeImage& image) {
  std::string out = ", \"versionInfo\": {";
  for (const pe::Resource& r : image.Resources()) {
    if (!(r.type == pe::ResourceId::FromId(pe::kRtVersion))) continue;
    const pe::VersionInfo info = pe::ParseVersionInfo(r.data);
    for (size_t i = 0; i < info.strings.size(); ++i)
      out += (i ? ", " : "") + JsonString(utf8::FromUtf16(info.strings[i].first)) + ": " +
             JsonString(utf8::FromUtf16(info.strings[i].second));
    break;
  }
  out += "}, \"texts\": {";
  const auto carried = CarriedTexts(image);
  bool first = true;
  for (const TextEntry& entry : TextTable()) {
    const auto it = carried.find(uint16_t(entry.id));
    if (it == carried.end()) continue;
    out += (first ? "" : ", ") + JsonString(entry.key) + ": " +
           JsonString(WrittenText(entry, utf8::FromUtf16(it->second)));
    first = false;
  }
  return out + "}";
}

std::string TextsListing(const pe::PeImage* installer) {
  std::map<uint16_t, std::u16string> carried;
  if (installer) carried = CarriedTexts(*installer);
  std::string out =
      "# The installer's texts as key = value lines; give pack --texts a file of the\n"
      "# lines you change. Each %s stands for what the installer fills in (a path, a reason).\n";
  for (const TextEntry& entry : TextTable()) {
    const auto it = carried.find(uint16_t(entry.id));
    out += std::string(entry.key) + " = " +
           (it != carried.end() ? WrittenText(entry, utf8::FromUtf16(it->second)) : std::string(entry.text)) + "\n";
  }
  return out;
}

}  // namespace sfx
