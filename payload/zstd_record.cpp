// The zstd record's bytes.
#include "payload/messages.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"

namespace sfx {
namespace {
constexpr uint8_t kSignature[4] = {'S', 'F', 'X', 'Z'};
constexpr size_t kRecordSize = 8;
constexpr int kMinWindowLog = 10, kMaxWindowLog = 25;
}  // namespace

std::vector<uint8_t> ZstdRecord::Bytes() const {
  return {kSignature[0], kSignature[1], kSignature[2], kSignature[3], 1, 0, 1, uint8_t(windowLog)};
}

ZstdRecord ZstdRecord::Parse(std::span<const uint8_t> bytes) {
  if (bytes.size() != kRecordSize || bytes[0] != kSignature[0] || bytes[1] != kSignature[1] ||
      bytes[2] != kSignature[2] || bytes[3] != kSignature[3] || bytes[4] != 1 || bytes[5] != 0 || bytes[6] != 1 ||
      bytes[7] < kMinWindowLog || bytes[7] > kMaxWindowLog)
    throw EReadError(msg::kZstdRecordDamaged);
  return {bytes[7]};
}

}  // namespace sfx
