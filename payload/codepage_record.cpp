// The code-page record of a payload's names.
#include "payload/codepage_record.h"

#include "platform/exceptions.h"
#include "platform/os.h"

namespace sfx {

bool IsNameCodePage(uint32_t codePage) {
  return codePage == 874 || (codePage >= 1250 && codePage <= 1258) || codePage == 932 || codePage == 936 ||
         codePage == 949 || codePage == 950 || codePage == kUtf8CodePage;
}

std::string CodePageName(uint32_t codePage) {
  return codePage == kUtf8CodePage ? std::string("UTF-8") : "Windows-" + std::to_string(codePage);
}

std::vector<uint8_t> EncodeCodePageRecord(uint32_t codePage) {
  // Low byte first: 874 is 0x036A and gives 01 00 6A 03.
  return {1, 0, uint8_t(codePage & 0xFF), uint8_t(codePage >> 8)};
}

uint32_t CarriedCodePage() {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!os::FindRcData(kCodePageResource, &data, &size) || size != 4 || data[0] != 1 || data[1] != 0)
    return kDefaultCodePage;
  return data[2] | uint32_t(data[3]) << 8;
}

uint32_t DecodeCodePageRecord(std::span<const uint8_t> record) {
  // The size is tested first because the indexing below has no bounds check.
  if (record.size() != 4) throw Exception(std::string(kCodePageResource) + " is not 4 bytes long");
  const uint32_t version = record[0] | uint32_t(record[1]) << 8;
  if (version != 1) throw Exception(std::string(kCodePageResource) + " has layout version " + std::to_string(version) +
                                    ", which this sfxpack does not know");
  const uint32_t codePage = record[2] | uint32_t(record[3]) << 8;
  // Two bytes can hold numbers up to 65535, so the list still has to be asked.
  if (!IsNameCodePage(codePage))
    throw Exception(std::string(kCodePageResource) + " names code page " + std::to_string(codePage) +
                    ", which names cannot be in");
  return codePage;
}

}  // namespace sfx
