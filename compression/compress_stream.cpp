// The "PMCS10" compressed stream: chunk framing around LZRW1KH blocks.
#include "compression/compress_stream.h"

#include <cstring>
#include <memory>
#include <string>

#include "compression/lzrw1kh.h"
#include "compression/messages.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"

namespace sfx {
namespace {

constexpr uint8_t kSignature[TCompressStream::kSignatureSize] = {'P', 'M', 'C', 'S', '1', '0'};
// The total and every chunk length are one 4-byte field.
constexpr int32_t kFieldSize = TCompressStream::kChunkHeadSize;

void WriteField(TStream& dest, uint32_t value) {
  uint8_t bytes[kFieldSize];
  WriteLE32(bytes, value);
  dest.WriteBuffer(bytes, kFieldSize);
}

uint32_t ReadField(TStream& source) {
  uint8_t bytes[kFieldSize];
  source.ReadBuffer(bytes, kFieldSize);
  return ReadLE32(bytes);
}

}  // namespace

TCompressStream::TCompressStream() { std::memcpy(Signature, kSignature, kSignatureSize); }

void TCompressStream::WriteHead(uint8_t out[kHeadSize], uint32_t total) {
  std::memcpy(out, kSignature, kSignatureSize);
  WriteLE32(out + kSignatureSize, total);
}

void TCompressStream::WriteChunkHead(uint8_t out[kChunkHeadSize], uint32_t length) { WriteLE32(out, length); }

uint32_t TCompressStream::ReadChunkHead(const uint8_t in[kChunkHeadSize]) { return ReadLE32(in); }

void TCompressStream::CompressData(TStream& source, TStream& dest, int32_t count) {
  // One piece and its encoding, for the whole call.
  constexpr int32_t kPieceSize = BlockBufferSize;
  constexpr int32_t kEncodedSize = BlockBufferSize + CompressSlack;
  const auto buffers = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize + kEncodedSize);
  uint8_t* const piece = buffers.get();
  uint8_t* const encoded = piece + kPieceSize;

  int64_t total = 0;
  dest.WriteBuffer(Signature, kSignatureSize);
  const int64_t totalPlace = dest.Position();
  WriteField(dest, 0);
  while (count > 0) {
    // Always a full piece, whatever remains of count: the source decides
    // where a block ends.
    const int32_t got = source.Read(piece, kPieceSize);
    if (got <= 0) break;
    const uint16_t length = CompressBlock(piece, encoded, uint16_t(got));
    if (total + kFieldSize + length > INT32_MAX) throw Exception(msg::kCompressedStreamTooLarge);
    WriteField(dest, length);
    dest.WriteBuffer(encoded, length);
    total += kFieldSize + length;
    count -= got;
  }
  const int64_t end = dest.Position();
  dest.SetPosition(totalPlace);
  WriteField(dest, uint32_t(total));
  dest.SetPosition(end);
}

void TCompressStream::DecompressData(TStream& source, TStream& dest) {
  uint8_t signature[kSignatureSize];
  source.ReadBuffer(signature, kSignatureSize);
  if (std::memcmp(signature, Signature, kSignatureSize) != 0) throw Exception(msg::kWrongFileType);

  // One chunk and its expansion, for the whole call.
  constexpr int32_t kChunkSize = MaxEncodedBlockSize;
  constexpr int32_t kBlockSize = BlockBufferSize;
  const auto buffers = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize + kBlockSize);
  uint8_t* const chunk = buffers.get();
  uint8_t* const block = chunk + kChunkSize;
  // A source in memory (a FileData value in the resource) is expanded where
  // it lies; a chunk it does not hold whole is read, and fails, as from any
  // other source.
  const uint8_t* const held = source.HeldBytes();

  int64_t total = int32_t(ReadField(source));
  while (total > 0) {
    const uint32_t length = ReadField(source);
    if (length > uint32_t(kChunkSize)) throw EReadError(Format(msg::kChunkTooLong, std::to_string(length)));
    const uint8_t* encoded = chunk;
    const int64_t at = held ? source.Position() : 0;
    if (held && source.Size() - at >= int64_t(length)) {
      encoded = held + at;
      source.SetPosition(at + length);
    } else {
      source.ReadBuffer(chunk, int32_t(length));
    }
    const uint16_t n = DecompressBlock(encoded, block, uint16_t(length));
    dest.WriteBuffer(block, n);
    total -= int64_t(length) + kFieldSize;
  }
}

}  // namespace sfx
