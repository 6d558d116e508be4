// The checksum record: CRC-32, the record's bytes, and the stub's check.
#include "payload/checksums.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "payload/messages.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/os.h"

namespace sfx {
namespace {

// Slicing by eight: eight tables of 256 entries, so that each turn of the
// loop takes eight bytes with eight independent look-ups. In 32-bit code
// that runs at several times the speed of the byte-at-a-time loop, which
// keeps the check a small part of writing the files. The tables are made on
// first use, in a few microseconds, rather than carried: 8 KB less in every
// installer.
struct CrcTables {
  uint32_t t[8][256];
  CrcTables();
};

CrcTables::CrcTables() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
}

const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

constexpr char kSignature[4] = {'S', 'F', 'X', 'C'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 28;
constexpr size_t kEntrySize = 12;

TPayloadCheck* active = nullptr;

[[noreturn]] void Damaged() { throw EReadError(msg::kChecksumRecordDamaged); }

}  // namespace

uint32_t Crc32Portable(const void* data, size_t size, uint32_t crc) {
  const auto& t = Tables().t;
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (; size >= 8; size -= 8, p += 8) {
    const uint32_t lo = crc ^ ReadLE32(p);
    const uint32_t hi = ReadLE32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; size > 0; --size, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

#if defined(__i386__) || defined(__x86_64__)
namespace {

// Carry-less multiplication (PCLMULQDQ, in x86 processors since 2010): the
// bytes are folded 64 at a time into four 128-bit remainders, which are then
// folded into one and brought down to 32 bits by Barrett reduction. The
// constants are powers of x modulo the reflected polynomial: x^(512+32),
// x^(512-32) for the four-way fold, x^(128+32), x^(128-32) for the one-way
// fold, x^64 for the last 64 bits, and the polynomial with its Barrett
// quotient. About ten times the speed of the tables.
[[gnu::target("pclmul,sse4.1")]] inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two powers of x in k (one per half), added to next.
[[gnu::target("pclmul,sse4.1")]] inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

[[gnu::target("pclmul,sse4.1")]] uint32_t Crc32Folded(const uint8_t* p, size_t size, uint32_t crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  // size >= 64 here.
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; size -= 64, p += 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; size >= 16; size -= 16, p += 16) x1 = Fold(x1, k3k4, Load(p));
  // 128 bits to 64, to 32 (with 32 zero bits appended), then the reduction.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly, 0x00));
  crc = uint32_t(_mm_extract_epi32(x1, 1));
  // What is left, fewer than 16 bytes, through the tables.
  return size ? ~Crc32Portable(p, size, ~crc) : crc;
}

bool HasCarrylessMultiply() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

const bool folded = HasCarrylessMultiply();

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  if (!folded || size < 64) return Crc32Portable(data, size, crc);
  return ~Crc32Folded(static_cast<const uint8_t*>(data), size, ~crc);
}
#else
uint32_t Crc32(const void* data, size_t size, uint32_t crc) { return Crc32Portable(data, size, crc); }
#endif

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
  for (const CarriedChecksum& file : files) {
    WriteLE32(p, file.size);
    WriteLE32(p + 4, file.crc);
    WriteLE32(p + 8, file.nameCrc);
    p += kEntrySize;
  }
  WriteLE32(p, Crc32(out.data(), out.size() - 4));
  return out;
}

ChecksumRecord ChecksumRecord::Parse(const uint8_t* data, size_t size) {
  if (size < kHeaderSize + 4 || std::memcmp(data, kSignature, 4) != 0 || ReadLE16(data + 4) != kVersion ||
      ReadLE16(data + 6) != 0)
    Damaged();
  const uint32_t count = ReadLE32(data + 24);
  if (count > (size - kHeaderSize - 4) / kEntrySize || size != kHeaderSize + kEntrySize * count + 4) Damaged();
  if (Crc32(data, size - 4) != ReadLE32(data + size - 4)) Damaged();
  ChecksumRecord record;
  record.form = {ReadLE32(data + 8), ReadLE32(data + 12)};
  record.payload = {ReadLE32(data + 16), ReadLE32(data + 20)};
  record.files.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + kHeaderSize + kEntrySize * i;
    record.files[i] = {ReadLE32(entry), ReadLE32(entry + 4), ReadLE32(entry + 8)};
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

void TPayloadCheck::Compare(const std::string& path, const std::string& name, const FileChecksum& sum, bool damaged) {
  const CarriedChecksum written{sum.size, sum.crc, Crc32(name.data(), name.size())};
  const bool known = next_ < record_.files.size();
  if (!damaged && known && written == record_.files[next_]) {
    ++next_;
    return;
  }
  DeleteFile(path);
  damagedFile_ = path;
  throw EReadError(Format(msg::kFileDamaged, path));
}

bool TPayloadCheck::PayloadComplete() const {
  return damagedFile_.empty() && next_ == record_.files.size();
}

bool TPayloadCheck::PayloadIntact() const {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  return os::FindRcData("TFRMFILES", &data, &size) && size == record_.payload.size &&
         Crc32(data, size) == record_.payload.crc;
}

}  // namespace sfx
