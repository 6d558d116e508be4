// The bounds of an image's resources, and the walk that checks them all.
#include "platform/resource_bounds.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace sfx {
namespace {

constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10B;
constexpr size_t kCoffSize = 20;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptNumberOfRvaAndSizes = 92;
constexpr size_t kOptDataDirectories = 96;
constexpr size_t kDirResource = 2;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kTableHeaderSize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;

bool Inside(std::span<const uint8_t> bytes, uint64_t offset, uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

// Walks the table at offset, `level` 0 for the types; false at the first thing out of bounds.
bool WalkTable(std::span<const uint8_t> section, const ResourceBounds& bounds, uint32_t offset, int level) {
  if (!Inside(section, offset, kTableHeaderSize)) return false;
  const uint8_t* table = section.data() + offset;
  const uint64_t entries = uint64_t{ReadLE16(table + 12)} + ReadLE16(table + 14);
  if (!Inside(section, uint64_t{offset} + kTableHeaderSize, entries * kEntrySize)) return false;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* entry = table + kTableHeaderSize + i * kEntrySize;
    const uint32_t name = ReadLE32(entry);
    const uint32_t target = ReadLE32(entry + 4);
    if (name & kHighBit) {
      const uint32_t at = name & ~kHighBit;
      if (!Inside(section, at, 2) || !Inside(section, uint64_t{at} + 2, uint64_t{ReadLE16(section.data() + at)} * 2))
        return false;
    }
    if (target & kHighBit) {
      if (level >= 2 || !WalkTable(section, bounds, target & ~kHighBit, level + 1)) return false;
    } else {
      if (!Inside(section, target, kDataEntrySize)) return false;
      const uint8_t* data = section.data() + target;
      if (!ResourceDataInBounds(bounds, ReadLE32(data), ReadLE32(data + 4))) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<ResourceBounds> LoadedResourceBounds(std::span<const uint8_t> headers) {
  if (!Inside(headers, 0, 64) || ReadLE16(headers.data()) != kDosMagic) return std::nullopt;
  const uint32_t pe = ReadLE32(headers.data() + 0x3C);
  if (!Inside(headers, pe, 4 + kCoffSize) || ReadLE32(headers.data() + pe) != kPeSignature) return std::nullopt;
  const uint8_t* coff = headers.data() + pe + 4;
  const uint16_t sections = ReadLE16(coff + 2);
  const uint16_t optionalSize = ReadLE16(coff + 16);
  const uint64_t opt = uint64_t{pe} + 4 + kCoffSize;
  if (optionalSize < kOptDataDirectories + 8 * (kDirResource + 1) || !Inside(headers, opt, optionalSize) ||
      ReadLE16(headers.data() + opt) != kPe32Magic)
    return std::nullopt;
  const uint8_t* optional = headers.data() + opt;
  if (ReadLE32(optional + kOptNumberOfRvaAndSizes) <= kDirResource) return ResourceBounds{};
  const uint32_t directory = ReadLE32(optional + kOptDataDirectories + 8 * kDirResource);
  if (directory == 0 && ReadLE32(optional + kOptDataDirectories + 8 * kDirResource + 4) == 0) return ResourceBounds{};
  const uint64_t table = opt + optionalSize;
  if (!Inside(headers, table, uint64_t{sections} * kSectionHeaderSize)) return std::nullopt;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint8_t* section = headers.data() + table + uint64_t{i} * kSectionHeaderSize;
    const uint32_t virtualSize = ReadLE32(section + 8);
    const uint32_t rva = ReadLE32(section + 12);
    const uint32_t rawSize = ReadLE32(section + 16);
    const uint64_t size = virtualSize != 0 ? virtualSize : rawSize;
    const uint32_t imageSize = ReadLE32(optional + kOptSizeOfImage);
    if (directory >= rva && directory < rva + size && rva < imageSize)
      return ResourceBounds{rva, std::min<uint64_t>(size, imageSize - rva), imageSize, directory};
  }
  return std::nullopt;
}

bool ResourceTreeInBounds(std::span<const uint8_t> tree, const ResourceBounds& bounds) {
  return bounds.sectionSize == 0 || WalkTable(tree, bounds, 0, 0);
}

}  // namespace sfx
