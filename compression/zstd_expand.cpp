// The solid zstd stream's decoder: zstd's buffer-less decoder, fed one unit
// (the frame's header, a block's header, a block) at a time, writing into a
// round buffer that holds the window. Its streaming decoder would keep its
// own copy of the input and the window; this one reads a piece held in
// memory where it lies, and is the smaller part of zstd to link.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "compression/messages.h"
#include "compression/zstd_stream.h"
#include "platform/exceptions.h"
#include "platform/messages.h"

namespace sfx {
namespace {
constexpr size_t kPrefixSize = 5;  // what tells the size of the frame's header (ZSTD_FRAMEHEADERSIZE_PREFIX)
constexpr size_t kHeaderMax = 18;  // ZSTD_FRAMEHEADERSIZE_MAX

[[noreturn]] void Damaged() { throw EReadError(msg::kCompressedDataDamaged); }

// The bytes of one piece, handed out a unit at a time: where they lie when
// the piece is held in memory, else read into a buffer.
class Units {
 public:
  explicit Units(TStream& source) : source_(source), held_(source.HeldBytes()) {}

  int64_t Left() const { return source_.Size() - source_.Position(); }

  // The next n bytes, or Damaged when the piece ends before them: a piece
  // ends where a block does.
  const uint8_t* Take(size_t n) {
    if (int64_t(n) > Left()) Damaged();
    if (held_) {
      const uint8_t* at = held_ + source_.Position();
      source_.Seek(int64_t(n), SeekOrigin::Current);
      return at;
    }
    if (n > capacity_) {
      buffer_.reset(new uint8_t[n]);
      capacity_ = n;
    }
    // A plain read may deliver less: as much as comes, then on.
    for (size_t got = 0; got < n;) {
      const int32_t r = source_.Read(buffer_.get() + got, int32_t(n - got));
      if (r <= 0) throw EReadError(msg::kStreamRead);
      got += size_t(r);
    }
    return buffer_.get();
  }

 private:
  TStream& source_;
  const uint8_t* held_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
};
}  // namespace

struct TZstdExpand::Context {
  ZSTD_DCtx* decoder = nullptr;
  size_t maxWindow = 0;
  bool started = false;  // the frame's header has been read
  // The round buffer: the window, and room for the block being written. A
  // block goes where the last one ended, or back at the start when it might
  // not fit before the end (never in a buffer that holds the whole frame).
  std::unique_ptr<uint8_t[]> ring;
  size_t ringSize = 0, at = 0, blockMax = 0;
  bool wraps = false;
  ~Context() { ZSTD_freeDCtx(decoder); }

  size_t Feed(void* dst, size_t capacity, const void* src, size_t size) const {
    const size_t result = ZSTD_decompressContinue(decoder, dst, capacity, src, size);
    if (ZSTD_isError(result)) Damaged();
    return result;
  }

  // The frame's header: its window checked, the round buffer made for it.
  void Start(Units& units) {
    uint8_t header[kHeaderMax];
    std::memcpy(header, units.Take(kPrefixSize), kPrefixSize);
    const size_t size = ZSTD_frameHeaderSize(header, kPrefixSize);
    if (ZSTD_isError(size) || size > kHeaderMax) Damaged();
    std::memcpy(header + kPrefixSize, units.Take(size - kPrefixSize), size - kPrefixSize);
    ZSTD_frameHeader frame;
    if (ZSTD_getFrameHeader(&frame, header, size) != 0 || frame.frameType != ZSTD_frame || frame.dictID != 0 ||
        frame.windowSize > maxWindow)
      Damaged();
    const size_t ringBytes = ZSTD_decodingBufferSize_min(frame.windowSize, frame.frameContentSize);
    if (ZSTD_isError(ringBytes)) Damaged();
    try {
      ring.reset(new uint8_t[ringBytes ? ringBytes : 1]);
    } catch (const std::bad_alloc&) {
      throw Exception(msg::kZstdNoMemory);
    }
    ringSize = ringBytes;
    blockMax = frame.blockSizeMax;
    wraps = frame.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN || ringSize < frame.frameContentSize;
    if (ZSTD_isError(ZSTD_decompressBegin(decoder))) Damaged();
    Feed(nullptr, 0, header, kPrefixSize);
    Feed(nullptr, 0, header + kPrefixSize, size - kPrefixSize);
    started = true;
  }
};

TZstdExpand::TZstdExpand(int windowLog) : context_(new Context) {
  context_->decoder = ZSTD_createDCtx();
  if (!context_->decoder) throw Exception(msg::kZstdNoMemory);
  context_->maxWindow = size_t(1) << windowLog;
}

TZstdExpand::~TZstdExpand() = default;

void TZstdExpand::ExpandPiece(TStream& source, TStream& dest) {
  Units units(source);
  if (units.Left() <= 0) return;  // an empty file's piece
  if (ended_) Damaged();
  Context& c = *context_;
  if (!c.started) c.Start(units);
  while (units.Left() > 0) {
    const size_t size = ZSTD_nextSrcSizeToDecompress(c.decoder);
    if (size == 0) Damaged();  // bytes after the frame's end
    if (ZSTD_nextInputType(c.decoder) != ZSTDnit_block && ZSTD_nextInputType(c.decoder) != ZSTDnit_lastBlock) {
      c.Feed(nullptr, 0, units.Take(size), size);  // a block's header, or the frame's checksum
      continue;
    }
    if (c.wraps && c.at + c.blockMax > c.ringSize) c.at = 0;
    uint8_t* const out = c.ring.get() + c.at;
    const size_t made = c.Feed(out, std::min(c.blockMax, c.ringSize - c.at), units.Take(size), size);
    c.at += made;
    if (made > 0) dest.WriteBuffer(out, int32_t(made));
  }
  // The piece is whole when the decoder waits for the next block's header,
  // or when the frame has ended.
  if (ZSTD_nextSrcSizeToDecompress(c.decoder) == 0)
    ended_ = true;
  else if (ZSTD_nextInputType(c.decoder) != ZSTDnit_blockHeader)
    Damaged();
}

}  // namespace sfx
