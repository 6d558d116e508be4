// Reads an .ico file with every offset checked, since it comes from the user.
#include "tools/pe/icon_file.h"

#include <cstring>

#include "tools/pe/byte_io.h"

namespace sfx::pe {

using detail::Reader;

// Splits an .ico file into its images and the first 12 bytes of each list entry, kept in the same
// order. Group later joins those entries with resource ids to form the group resource.
IconGroup ParseIconFile(std::span<const uint8_t> file) {
  const Reader in(file, "the icon file");
  // The length test comes first so that a tiny file gets this message and not the reader's.
  if (file.size() < 6 || in.U16(0, "header") != 0 || in.U16(2, "header") != 1)
    throw PeError("not an icon file (no .ico header)");
  const uint16_t count = in.U16(4, "header");
  if (count == 0) throw PeError("the icon file holds no images");
  if (!in.Contains(6, uint64_t(count) * 16)) throw PeError("the icon file is cut short in its image list");
  IconGroup group;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t entry = 6 + uint64_t(i) * 16;
    const uint32_t size = in.U32(entry + 8, "entry");
    const uint32_t offset = in.U32(entry + 12, "entry");
    const std::string which = "image " + std::to_string(i + 1) + " of the icon file";
    if (!in.Contains(offset, size)) throw PeError(which + " lies outside the file");
    const auto image = in.Bytes(offset, size, "image");
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = size >= 8 && std::memcmp(image.data(), kPng, 8) == 0;
    // A bitmap is recognised by its leading header size of 40; the length test keeps that read
    // inside the image.
    const bool dib = size >= 40 && in.U32(offset, "image") == 40;
    if (!png && !dib) throw PeError(which + " is neither a bitmap nor a PNG");
    group.images.emplace_back(image.begin(), image.end());
    // The entry's last four bytes, the file offset, are dropped because they mean nothing once the
    // images are separate resources.
    const auto bytes = in.Bytes(entry, 12, "entry");
    group.entries.insert(group.entries.end(), bytes.begin(), bytes.end());
  }
  return group;
}

// Entries are 14 bytes here, the id replacing the offset. Two images with firstId 5 give 34 bytes,
// with ids 5 and 6 at offsets 18 and 32.
std::vector<uint8_t> IconGroup::Group(uint16_t firstId) const {
  const size_t count = images.size();
  std::vector<uint8_t> out(6 + count * 14);
  detail::Put16(out, 2, 1);
  detail::Put16(out, 4, uint16_t(count));
  for (size_t i = 0; i < count; ++i) {
    // The first 12 bytes (sizes, colours, planes, bits, bytes in image) as the file has them.
    detail::PutBytes(out, 6 + i * 14, std::span(entries).subspan(i * 12, 12));
    detail::Put16(out, 6 + i * 14 + 12, uint16_t(firstId + i));
  }
  return out;
}

}  // namespace sfx::pe
