// The start-up check of the installer's own resources.
#include "payload/own_resources.h"

#include <optional>

#include "payload/checksums.h"
#include "payload/messages.h"
#include "payload/records_mark.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/os.h"

namespace sfx {

void CheckOwnResources() {
  if (!os::OwnResourcesInBounds()) throw EReadError(msg::kResourcesOutside);
  RecordsMark bytes{};
  const std::optional<uint16_t> mark = os::ModuleHeaderBytes(kRecordsMarkOffset, kRecordsMarkSize, bytes.data())
                                           ? DecodeRecordsMark(bytes)
                                           : std::nullopt;
  for (const MarkedResource& resource : kMarkedResources) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool damaged = false;
    if (os::FindRcData(resource.name, &data, &size, &damaged)) continue;
    if (damaged) throw EReadError(Format(msg::kResDamaged, resource.name));
    if (mark && (*mark & resource.bit)) throw EReadError(Format(msg::kMarkedResourceMissing, resource.name));
  }
  const uint8_t* record = nullptr;
  uint32_t recordSize = 0;
  if (!os::FindRcData(kChecksumResource, &record, &recordSize)) return;
  const FileChecksum form = ChecksumRecord::Parse(record, recordSize).form;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  const FileChecksum found =
      os::FindRcData("TFORM1", &data, &size) ? FileChecksum{size, Crc32(data, size)} : FileChecksum{};
  if (found != form) throw EReadError(msg::kFormDamaged);
}

}  // namespace sfx
