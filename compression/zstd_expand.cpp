// The solid zstd stream's decoder: one zstd streaming context across pieces.
#include <zstd.h>
#include <zstd_errors.h>

#include "compression/messages.h"
#include "compression/zstd_stream.h"
#include "platform/exceptions.h"
#include "platform/messages.h"

namespace sfx {
namespace {
// zstd's block header: what the decoder asks for next at a block boundary.
constexpr size_t kBlockHeaderSize = 3;
constexpr size_t kOutSize = size_t(1) << 17;
constexpr int32_t kInPiece = 1 << 17;

[[noreturn]] void Damaged() { throw EReadError(msg::kCompressedDataDamaged); }
}  // namespace

struct TZstdExpand::Context {
  ZSTD_DStream* stream = nullptr;
  ~Context() { ZSTD_freeDStream(stream); }
};

TZstdExpand::TZstdExpand(int windowLog) : context_(new Context), out_(new uint8_t[kOutSize]) {
  context_->stream = ZSTD_createDStream();
  if (!context_->stream) throw Exception(msg::kZstdNoMemory);
  ZSTD_DCtx_setParameter(context_->stream, ZSTD_d_windowLogMax, windowLog);
}

TZstdExpand::~TZstdExpand() = default;

void TZstdExpand::ExpandPiece(TStream& source, TStream& dest) {
  const int64_t size = source.Size() - source.Position();
  if (size <= 0) return;  // an empty file's piece
  if (ended_) Damaged();
  // A piece held in memory is read where it lies; another in pieces.
  std::unique_ptr<uint8_t[]> copy;
  const uint8_t* held = source.HeldBytes();
  if (!held) copy.reset(new uint8_t[kInPiece]);
  size_t hint = 0;
  for (int64_t left = size; left > 0;) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    if (held) {
      in.src = held + source.Position();
      in.size = size_t(left);
      source.Seek(left, SeekOrigin::Current);
    } else {
      // A plain read may deliver less: as much as comes, then on.
      const int32_t n = source.Read(copy.get(), int32_t(left < kInPiece ? left : kInPiece));
      if (n <= 0) throw EReadError(msg::kStreamRead);
      in.src = copy.get();
      in.size = size_t(n);
    }
    left -= int64_t(in.size);
    // Until the input is used and the decoder has nothing more to give.
    for (;;) {
      ZSTD_outBuffer out{out_.get(), kOutSize, 0};
      hint = ZSTD_decompressStream(context_->stream, &out, &in);
      if (ZSTD_isError(hint)) {
        if (ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation) throw Exception(msg::kZstdNoMemory);
        Damaged();
      }
      if (out.pos > 0) dest.WriteBuffer(out_.get(), int32_t(out.pos));
      if (hint == 0) {  // the frame's end, all of it given out: nothing may follow
        if (in.pos < in.size || left > 0) Damaged();
        ended_ = true;
        return;
      }
      if (in.pos == in.size && out.pos < out.size) break;
    }
  }
  // The piece is whole when the decoder waits for the next block's header.
  if (hint != kBlockHeaderSize) Damaged();
}

}  // namespace sfx
