// The branding an installer carries, as the read commands show it.
#pragma once

#include <string>

namespace sfx {
namespace pe {
class PeImage;
}

// The texts the stub of `installer` shows (nullptr: the built-in defaults),
// as `key = value` lines in UTF-8.
std::string TextsListing(const pe::PeImage* installer);

// The branding an installer carries, as JSON members to append to an object:
// `, "versionInfo": {KEY: VALUE, ...}, "texts": {KEY: TEXT, ...}` with the
// version strings in their order and only the texts that replace the stub's.
std::string BrandJson(const pe::PeImage& installer);

}  // namespace sfx
