// The checksum record: CRC-32, the record's bytes, and the stub's check.
#include "payload/checksums.h"

#include <array>
#include <cstring>

#include "payload/messages.h"
#include "platform/files.h"
#include "platform/os.h"

namespace sfx {
namespace {

// Slicing by eight: eight tables of 256 entries, so that each turn of the
// loop takes eight bytes with eight independent look-ups. In 32-bit code
// that runs at several times the speed of the byte-at-a-time loop, which
// keeps the check a small part of writing the files.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kTables = MakeTables();

constexpr char kSignature[4] = {'S', 'F', 'X', 'C'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 28;
constexpr size_t kEntrySize = 8;

TPayloadCheck* active = nullptr;

[[noreturn]] void Damaged() { throw EReadError(msg::kChecksumRecordDamaged); }

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (; size >= 8; size -= 8, p += 8) {
    const uint32_t lo = crc ^ ReadLE32(p);
    const uint32_t hi = ReadLE32(p + 4);
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
          kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
          kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; size > 0; --size, ++p) crc = kTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---------------------------------------------------------------- the record

std::vector<uint8_t> ChecksumRecord::Bytes() const {
  std::vector<uint8_t> out(kHeaderSize + kEntrySize * files.size() + 4);
  uint8_t* p = out.data();
  std::memcpy(p, kSignature, 4);
  p[4] = uint8_t(kVersion);
  p[5] = uint8_t(kVersion >> 8);
  WriteLE32(p + 8, form.size);
  WriteLE32(p + 12, form.crc);
  WriteLE32(p + 16, payload.size);
  WriteLE32(p + 20, payload.crc);
  WriteLE32(p + 24, uint32_t(files.size()));
  p += kHeaderSize;
  for (const FileChecksum& file : files) {
    WriteLE32(p, file.size);
    WriteLE32(p + 4, file.crc);
    p += kEntrySize;
  }
  WriteLE32(p, Crc32(out.data(), out.size() - 4));
  return out;
}

ChecksumRecord ChecksumRecord::Parse(const uint8_t* data, size_t size) {
  if (size < kHeaderSize + 4 || std::memcmp(data, kSignature, 4) != 0 || ReadLE16(data + 4) != kVersion) Damaged();
  const uint32_t count = ReadLE32(data + 24);
  if (count > (size - kHeaderSize - 4) / kEntrySize || size != kHeaderSize + kEntrySize * count + 4) Damaged();
  if (Crc32(data, size - 4) != ReadLE32(data + size - 4)) Damaged();
  ChecksumRecord record;
  record.form = {ReadLE32(data + 8), ReadLE32(data + 12)};
  record.payload = {ReadLE32(data + 16), ReadLE32(data + 20)};
  record.files.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + kHeaderSize + kEntrySize * i;
    record.files[i] = {ReadLE32(entry), ReadLE32(entry + 4)};
  }
  return record;
}

// ---------------------------------------------------------------- the stream

int32_t TChecksumStream::Read(void*, int32_t) { return 0; }

int32_t TChecksumStream::Write(const void* buffer, int32_t count) {
  const int32_t n = target_.Write(buffer, count);
  if (n < count) targetFailed_ = true;
  if (n > 0) {
    crc_ = Crc32(buffer, size_t(n), crc_);
    size_ += n;
  }
  return n;
}

int64_t TChecksumStream::Seek(int64_t, SeekOrigin) { return size_; }

// ---------------------------------------------------------------- the check

std::unique_ptr<TPayloadCheck> TPayloadCheck::ForThisProgram() {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!os::FindRcData(kChecksumResource, &data, &size)) return nullptr;
  return std::make_unique<TPayloadCheck>(ChecksumRecord::Parse(data, size));
}

TPayloadCheck::TPayloadCheck(ChecksumRecord record) : record_(std::move(record)) { active = this; }

TPayloadCheck::~TPayloadCheck() {
  if (active == this) active = nullptr;
}

TPayloadCheck* TPayloadCheck::Active() { return active; }

void TPayloadCheck::Compare(const std::string& path, const FileChecksum& sum, bool failed) {
  const bool known = next_ < record_.files.size();
  if (!failed && known && sum == record_.files[next_]) {
    ++next_;
    return;
  }
  DeleteFile(path);
  damagedFile_ = path;
  throw EReadError(Format(msg::kFileDamaged, path));
}

bool TPayloadCheck::PayloadComplete() const {
  return damagedFile_.empty() && next_ == record_.files.size() && PayloadIntact();
}

bool TPayloadCheck::PayloadIntact() const {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  return os::FindRcData("TFRMFILES", &data, &size) && size == record_.payload.size &&
         Crc32(data, size) == record_.payload.crc;
}

}  // namespace sfx
