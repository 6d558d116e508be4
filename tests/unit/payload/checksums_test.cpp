// The checksum record: CRC-32, the record's bytes, and the check of the
// files as they are extracted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "compression/lzrw1kh.h"
#include "payload/checksums.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/little_endian.h"
#include "platform/reader.h"
#include "platform/host/host.h"
#include "platform/streams.h"
#include "platform/writer.h"
#include "tests/support/host_folders.h"

namespace sfx {
namespace {

namespace host = os::host;

uint32_t Crc(const std::string& text) { return Crc32(text.data(), text.size()); }

TEST(Crc32, KnownValuesAndAnySplit) {
  EXPECT_EQ(Crc(""), 0u);
  EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  std::string text;
  for (int i = 0; i < 100; ++i) text += char(i * 37 + 11);
  const uint32_t whole = Crc(text);
  for (size_t split = 0; split <= text.size(); ++split)
    EXPECT_EQ(Crc32(text.data() + split, text.size() - split, Crc32(text.data(), split)), whole) << split;
}

TEST(Crc32, TheFastPathAgreesWithTheTablesAtEveryLengthAndAlignment) {
  std::vector<uint8_t> bytes(5000);
  uint32_t seed = 1;
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t size = 0; size + offset <= bytes.size(); size += size < 300 ? 1 : 97)
      ASSERT_EQ(Crc32(bytes.data() + offset, size, 0x12345678), Crc32Portable(bytes.data() + offset, size, 0x12345678))
          << offset << " " << size;
  const std::string fox = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog.";
  EXPECT_EQ(Crc32Portable(fox.data(), 43), 0x414FA339u);
}

ChecksumRecord Sample() {
  ChecksumRecord record;
  record.form = {835, 0x11223344};
  record.payload = {70000, 0xA1B2C3D4};
  record.files = {{8, 0x2FE896F2, 0xE8B7BE43}, {0, 0, 0}, {44544, 0xDEADBEEF, 1}};
  return record;
}

TEST(ChecksumRecord, BytesAreLittleEndianBehindSignatureAndVersion) {
  const std::vector<uint8_t> bytes = Sample().Bytes();
  ASSERT_EQ(bytes.size(), 28u + 3 * 12 + 4);
  const uint8_t head[] = {'S', 'F', 'X', 'C', 1, 0, 0, 0, 0x43, 0x03, 0, 0, 0x44, 0x33, 0x22, 0x11,
                          0x70, 0x11, 0x01, 0, 0xD4, 0xC3, 0xB2, 0xA1, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
  const uint8_t first[] = {8, 0, 0, 0, 0xF2, 0x96, 0xE8, 0x2F, 0x43, 0xBE, 0xB7, 0xE8};
  EXPECT_EQ(std::memcmp(bytes.data() + 28, first, sizeof first), 0);
  EXPECT_EQ(ReadLE32(bytes.data() + bytes.size() - 4), Crc32(bytes.data(), bytes.size() - 4));
  const ChecksumRecord back = ChecksumRecord::Parse(bytes.data(), bytes.size());
  EXPECT_EQ(back.form, Sample().form);
  EXPECT_EQ(back.payload, Sample().payload);
  EXPECT_EQ(back.files, Sample().files);
}

TEST(ChecksumRecord, EveryChangedByteAndEveryCutIsRefused) {
  const std::vector<uint8_t> bytes = Sample().Bytes();
  auto refused = [](const std::vector<uint8_t>& b) {
    try {
      ChecksumRecord::Parse(b.data(), b.size());
    } catch (const EReadError& e) {
      return e.Message() == "The checksum record is damaged";
    }
    return false;
  };
  for (size_t at = 0; at < bytes.size(); ++at)
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> changed = bytes;
      changed[at] ^= flip;
      EXPECT_TRUE(refused(changed)) << "byte " << at << " ^ " << int(flip);
    }
  for (size_t size = 0; size < bytes.size(); ++size)
    EXPECT_TRUE(refused(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(size)))) << size;
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_TRUE(refused(longer));
  // Whole records with their own checksum right, of another version or with
  // the reserved field set: refused too, as nothing here knows what they mean.
  for (const size_t at : {size_t{4}, size_t{6}}) {
    std::vector<uint8_t> other = bytes;
    other[at] = 2;
    WriteLE32(other.data() + other.size() - 4, Crc32(other.data(), other.size() - 4));
    EXPECT_TRUE(refused(other)) << at;
  }
}

// The stub's check, on the host backend's temporary folder.
class PayloadCheck : public test::HostFolders {
 protected:
  // A payload of files A (raw), B (compressed) and C (raw), as authored.
  std::vector<uint8_t> Author() {
    const std::pair<const char*, bool> files[] = {{"A", false}, {"B", true}, {"C", false}};
    TFrmFiles form(nullptr);
    form.SetDesigning(true);
    form.SetName("FrmFiles");
    int i = 0;
    for (const auto& [name, compress] : files) {
      std::ofstream(Src(name), std::ios::binary) << Contents(name);
      auto* source = new TFileSource(&form);
      source->SetName("FileSource" + std::to_string(++i));
      source->SetCompress(compress);
      source->SetFileName(Src(name));
      source->SetExtractedFileName(name);
    }
    TMemoryStream stream;
    WriteComponent(stream, &form);
    return {stream.Memory(), stream.Memory() + stream.DataSize()};
  }
  static std::string Contents(const std::string& name) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += name + std::to_string(i % 17);
    return text;
  }
  static CarriedChecksum SumOf(const std::string& name) {
    const std::string text = Contents(name);
    return {uint32_t(text.size()), Crc(text), Crc(name)};
  }
  ChecksumRecord RecordOf(const std::vector<uint8_t>& payload) {
    ChecksumRecord record;
    record.payload = {uint32_t(payload.size()), Crc32(payload.data(), payload.size())};
    for (const char* name : {"A", "B", "C"}) record.files.push_back(SumOf(name));
    return record;
  }
  // Reads the payload under the check; the error message, "" on success.
  std::string Extract(const std::vector<uint8_t>& payload, TPayloadCheck& check) {
    EXPECT_EQ(TPayloadCheck::Active(), &check);
    TCustomMemoryStream stream(payload.data(), int32_t(payload.size()));
    TFrmFiles form(nullptr);
    try {
      ReadComponent(stream, &form);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
};

TEST_F(PayloadCheck, MatchingFilesExtractAndThePayloadIsComplete) {
  const std::vector<uint8_t> payload = Author();
  host::RegisterResource("TFRMFILES", payload);
  TPayloadCheck check(RecordOf(payload));
  EXPECT_EQ(Extract(payload, check), "");
  for (const char* name : {"A", "B", "C"}) EXPECT_TRUE(Read(Temp(name)) == Contents(name)) << name;
  EXPECT_EQ(check.DamagedFile(), "");
  EXPECT_TRUE(check.PayloadComplete());
}

TEST_F(PayloadCheck, WhatTheRecordDoesNotConfirmIsDeletedAndNamed) {
  const std::vector<uint8_t> payload = Author();
  host::RegisterResource("TFRMFILES", payload);
  struct Case {
    const char* what;
    std::function<void(ChecksumRecord&)> change;
    const char* damaged;  // "" when every file matched
  };
  const Case cases[] = {
      {"B's checksum differs", [](ChecksumRecord& r) { r.files[1].crc ^= 1; }, "B"},
      {"C's size differs", [](ChecksumRecord& r) { r.files[2].size += 1; }, "C"},
      {"B's name differs", [](ChecksumRecord& r) { r.files[1].nameCrc = Crc("b"); }, "B"},
      {"the record ends before C", [](ChecksumRecord& r) { r.files.pop_back(); }, "C"},
      {"the record holds one file more", [](ChecksumRecord& r) { r.files.push_back({}); }, ""},

  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChecksumRecord record = RecordOf(payload);
    c.change(record);
    TPayloadCheck check(record);
    const std::string error = Extract(payload, check);
    EXPECT_FALSE(check.PayloadComplete());
    EXPECT_TRUE(check.PayloadIntact());
    if (*c.damaged) {
      const std::string path = std::string("C:\\temp\\") + c.damaged;
      EXPECT_EQ(check.DamagedFile(), path);
      EXPECT_EQ(error, "Error reading FileSource" + std::to_string(c.damaged[0] - 'A' + 1) +
                           ".FileData: The file \"" + path + "\" is not as it was packed");
      EXPECT_FALSE(Read(Temp(c.damaged)).has_value()) << "the damaged file is deleted";
      for (char before = 'A'; before < c.damaged[0]; ++before)
        EXPECT_TRUE(Read(Temp(std::string(1, before))) == Contents(std::string(1, before))) << before;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(check.DamagedFile(), "");
    }
  }
}

TEST_F(PayloadCheck, ThePayloadAsAWholeIsCheckedOnlyOnRequest) {
  const std::vector<uint8_t> payload = Author();
  host::RegisterResource("TFRMFILES", payload);
  ChecksumRecord record = RecordOf(payload);
  record.payload.crc ^= 1;
  TPayloadCheck check(record);
  EXPECT_EQ(Extract(payload, check), "");
  EXPECT_TRUE(check.PayloadComplete());
  EXPECT_FALSE(check.PayloadIntact());
  record.payload.crc ^= 1;
  EXPECT_TRUE(TPayloadCheck(record).PayloadIntact());
}

TEST_F(PayloadCheck, DataThatFailsToDecodeIsDamageButATargetThatFailsIsNot) {
  std::vector<uint8_t> payload = Author();
  // B's compressed stream: one of its chunk lengths made too long to be one.
  const uint8_t signature[] = {'P', 'M', 'C', 'S', '1', '0'};
  auto at = std::search(payload.begin(), payload.end(), std::begin(signature), std::end(signature));
  ASSERT_NE(at, payload.end());
  std::vector<uint8_t> broken = payload;
  broken[size_t(at - payload.begin()) + 13] = 0x7F;
  {
    TPayloadCheck check(RecordOf(broken));
    EXPECT_NE(Extract(broken, check), "");
    EXPECT_EQ(check.DamagedFile(), "C:\\temp\\B");
    EXPECT_FALSE(Read(Temp("B")).has_value());
  }
  // A target that cannot be opened fails as it does without a record.
  ::mkdir(Temp("C").c_str(), 0755);
  TPayloadCheck check(RecordOf(payload));
  EXPECT_EQ(Extract(payload, check), "Error reading FileSource3.FileData: Cannot open file C:\\temp\\C");
  EXPECT_EQ(check.DamagedFile(), "");
}

}  // namespace
}  // namespace sfx
