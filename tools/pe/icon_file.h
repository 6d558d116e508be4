// An .ico file taken apart into the resources that carry it: one RT_ICON per image, one RT_GROUP_ICON.
//
// .ico file: ICONDIR { reserved 0, type 1, count } then count entries of
// 16 bytes { width, height, colours, reserved, planes, bit count,
// bytes in image (u32), offset of image (u32) }, then the images (a
// BITMAPINFOHEADER-led DIB, or a PNG). The group resource is the same
// header with 14-byte entries in which the offset becomes the icon's id (u16).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sfx::pe {

struct IconGroup {
  std::vector<std::vector<uint8_t>> images;  // the RT_ICON data, in file order
  std::vector<uint8_t> entries;              // per image the first 12 bytes of its file entry
  // The RT_GROUP_ICON data for the images stored under ids firstId, firstId + 1, ...
  std::vector<uint8_t> Group(uint16_t firstId) const;
};

// Parses and checks an .ico file; PeError with one line for anything that is
// not a whole icon file (wrong header, no images, an image outside the file or
// one that is neither a DIB nor a PNG).
IconGroup ParseIconFile(std::span<const uint8_t> file);

}  // namespace sfx::pe
