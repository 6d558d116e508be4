// The records mark's bytes.
#include "payload/records_mark.h"

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"

namespace sfx {
namespace {
constexpr char kSignature[4] = {'S', 'F', 'X', 'M'};
constexpr uint16_t kVersion = 1;
}  // namespace

RecordsMark EncodeRecordsMark(uint16_t resources) {
  RecordsMark mark{};
  std::memcpy(mark.data(), kSignature, 4);
  WriteLE16(mark.data() + 4, kVersion);
  WriteLE16(mark.data() + 6, resources);
  return mark;
}

std::optional<uint16_t> DecodeRecordsMark(std::span<const uint8_t> bytes) {
  if (bytes.size() != kRecordsMarkSize || std::memcmp(bytes.data(), kSignature, 4) != 0 ||
      ReadLE16(bytes.data() + 4) != kVersion)
    return std::nullopt;
  return ReadLE16(bytes.data() + 6);
}

}  // namespace sfx
