// The checksum record beside an installer's payload, as sfxpack writes and
// checks it (layout: payload/checksums.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "payload/checksums.h"
#include "tools/sfxpack/read/inspect.h"

namespace sfx {
namespace pe {
class PeImage;
}

// The bytes the record of n files takes.
size_t ChecksumRecordSize(size_t files);

// The record of a status-window form and a payload: the payload is read as
// the installer reads it, every file expanded in memory. Fails with the
// installer's own error when the payload does not extract. codePage: that
// of the payload's names.
ChecksumRecord MakeChecksumRecord(std::span<const uint8_t> form, std::span<const uint8_t> payload, uint32_t codePage);

// Writes the record of image's TFORM1 and TFRMFILES into image afresh; when
// that payload does not extract, the record is left out (an old one
// removed), so that the installer behaves as its payload does. Returns
// whether a record was written.
bool RefreshChecksumRecord(pe::PeImage& image);

// Writes the records mark (payload/records_mark.h) into image, to be called
// last before it is built: the bits of the resources of ours it holds when
// it holds a checksum record; without one, a mark of ours is cleared.
void MarkCarriedResources(pe::PeImage& image);

// The first resource image's mark names that it does not hold (as the
// installer looks it up), or "" when there is none or no mark.
std::string MissingMarkedResource(const pe::PeImage& image);

// The first difference between what the files of a payload are and what its
// record says: "" when none. Each entry is checked in stream order.
std::string CompareWithRecord(const std::vector<CarriedFile>& files, const ChecksumRecord& record);

}  // namespace sfx
