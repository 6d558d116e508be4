// Where a PE image's resources may lie, checked before a byte of them is
// read: by the installer over its own loaded image, and by the tools over a
// file. Pure functions over bytes; every read they make is bounds-checked,
// so no header, tree or entry, however damaged, makes them read outside
// what they were given.
//
// A resource's data is in bounds when all of it lies inside the image
// (below SizeOfImage) and inside the section that holds the resource
// directory (as the loader maps it: VirtualSize bytes, or SizeOfRawData
// when that is 0; over a file, only what the file holds). No compiler puts
// resource data elsewhere, so data outside is damage: an address changed in
// the directory would otherwise send the reader to memory that is not
// there (a page fault) or to other bytes of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sfx {

struct ResourceBounds {
  uint64_t sectionRva = 0;    // the resource section's first byte, as an RVA
  uint64_t sectionSize = 0;   // its bytes as mapped (never past SizeOfImage)
  uint64_t imageSize = 0;     // SizeOfImage
  uint64_t directoryRva = 0;  // the resource directory's root table, inside the section
};

// Whether size bytes at rva lie inside both the image and the resource
// section. (Inline: the tools' PE reader takes it without the framework.)
inline bool ResourceDataInBounds(const ResourceBounds& bounds, uint64_t rva, uint64_t size) {
  const uint64_t end = rva + size;  // no overflow: both come from 32-bit fields
  return rva >= bounds.sectionRva && end <= bounds.sectionRva + bounds.sectionSize && end <= bounds.imageSize;
}

// The bounds of a loaded image, read from its headers (the first bytes of
// the image; headers.size() of them readable). nullopt when the headers are
// not those of a PE32 image, or name a resource directory outside every
// section. An image without a resource directory has bounds that hold
// nothing (all zero).
std::optional<ResourceBounds> LoadedResourceBounds(std::span<const uint8_t> headers);

// Walks the whole resource tree of a loaded image: tree holds the bytes of
// the resource section from the root table on, to the section's end (the
// tree's offsets count from the root table). True
// when every directory table, entry, name string and data entry lies inside
// the section, the tree is no deeper than the three levels of type, name
// and language, and every resource's data is in bounds. True for bounds
// that hold nothing: there is no tree to read.
bool ResourceTreeInBounds(std::span<const uint8_t> tree, const ResourceBounds& bounds);

}  // namespace sfx
