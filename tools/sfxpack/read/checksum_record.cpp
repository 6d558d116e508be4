// The checksum record: made from what the installer would extract, and
// compared with it.
#include "tools/sfxpack/read/checksum_record.h"

#include <cstdio>

#include "payload/codepage_record.h"
#include "payload/records_mark.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/read/installer.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {
namespace {

FileChecksum SumOf(std::span<const uint8_t> bytes) {
  return {uint32_t(bytes.size()), Crc32(bytes.data(), bytes.size())};
}

std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", unsigned(value));
  return text;
}

}  // namespace

size_t ChecksumRecordSize(size_t files) { return 32 + 12 * files; }

ChecksumRecord MakeChecksumRecord(std::span<const uint8_t> form, std::span<const uint8_t> payload, uint32_t codePage) {
  TCustomMemoryStream stream(payload.data(), int32_t(payload.size()));
  ChecksumRecord record;
  for (const CarriedFile& file : InspectPayload(stream, codePage))
    record.files.push_back({uint32_t(file.size), file.crc, Crc32(file.extractedName.data(), file.extractedName.size())});
  record.form = SumOf(form);
  record.payload = SumOf(payload);
  return record;
}

bool RefreshChecksumRecord(pe::PeImage& image) {
  const auto payload = image.FindRcDataBytes(kPayloadResource);
  std::optional<ChecksumRecord> record;
  if (payload) {
    try {
      const auto names = image.FindRcDataBytes(kCodePageResource);
      std::optional<TZstdPayload> zstd;  // a zstd payload is read as one
      if (const auto method = image.FindRcDataBytes(kZstdResource)) zstd.emplace(ZstdRecord::Parse(*method));
      record = MakeChecksumRecord(image.FindRcDataBytes(kFormResource).value_or(std::span<const uint8_t>{}), *payload,
                                  names ? DecodeCodePageRecord(*names) : kDefaultCodePage);
    } catch (const Exception&) {
    }
  }
  if (!record) {
    image.RemoveRcData(kChecksumResource);
    return false;
  }
  image.SetRcData(kChecksumResource, record->Bytes());
  return true;
}

void MarkCarriedResources(pe::PeImage& image) {
  RecordsMark mark{};
  if (image.FindRcData(kChecksumResource)) {
    uint16_t carried = 0;
    for (const MarkedResource& resource : kMarkedResources)
      if (image.FindRcData(resource.name)) carried |= resource.bit;
    mark = EncodeRecordsMark(carried);
  } else if (!DecodeRecordsMark(image.DosReserved())) {
    return;  // bytes that are not ours stay as they are
  }
  image.SetDosReserved(mark);
}

std::string MissingMarkedResource(const pe::PeImage& image) {
  const std::optional<uint16_t> mark = DecodeRecordsMark(image.DosReserved());
  if (!mark) return "";
  for (const MarkedResource& resource : kMarkedResources)
    if ((*mark & resource.bit) && !image.FindRcData(resource.name)) return resource.name;
  return "";
}

std::string CompareWithRecord(const std::vector<CarriedFile>& files, const ChecksumRecord& record) {
  for (size_t i = 0; i < files.size(); ++i) {
    const CarriedFile& f = files[i];
    const std::string what = f.name + " (" + f.extractedName + ")";
    if (i >= record.files.size()) return what + " is not in the checksum record";
    const CarriedChecksum& want = record.files[i];
    if (Crc32(f.extractedName.data(), f.extractedName.size()) != want.nameCrc)
      return what + ": its name is not the one packed";
    if (uint32_t(f.size) != want.size)
      return what + ": " + std::to_string(f.size) + " bytes where " + std::to_string(want.size) +
             " were packed";
    if (f.crc != want.crc) return what + ": CRC-32 " + Hex(f.crc) + " where " + Hex(want.crc) + " was packed";
  }
  if (files.size() < record.files.size())
    return "the checksum record holds " + Counted(int64_t(record.files.size()), "file") + ", the payload " +
           std::to_string(files.size());
  return "";
}

}  // namespace sfx
