// The branding an installer carries, as the read commands show it.
#pragma once

#include <string>

namespace sfx {
namespace pe {
class PeImage;
}
struct TextEntry;

// In every text %% stands for one %. The installer fills a text that takes
// %s in through its formatting, which reads %% so; a text that takes none
// it shows as it is, so pack carries that one with each %% already one %
// (CarriedText), and the listings give it back with each % doubled
// (WrittenText), as a texts file has it.
std::string CarriedText(const TextEntry& entry, const std::string& written);
std::string WrittenText(const TextEntry& entry, const std::string& carried);

// The texts the stub of `installer` shows (nullptr: the built-in defaults),
// as `key = value` lines in UTF-8.
std::string TextsListing(const pe::PeImage* installer);

// The branding an installer carries, as JSON members to append to an object:
// `, "versionInfo": {KEY: VALUE, ...}, "texts": {KEY: TEXT, ...}` with the
// version strings in their order and only the texts that replace the stub's.
std::string BrandJson(const pe::PeImage& installer);

}  // namespace sfx
