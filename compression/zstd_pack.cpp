// The solid zstd stream's encoder: one zstd context, flushed at each file's end.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams
#include <zstd.h>

#include <algorithm>

#include "compression/zstd_stream.h"
#include "platform/exceptions.h"

namespace sfx {
namespace {
void Check(size_t result) {
  if (ZSTD_isError(result)) throw Exception(std::string("zstd: ") + ZSTD_getErrorName(result));
}
}  // namespace

struct TZstdPack::Context {
  ZSTD_CCtx* stream = nullptr;
  ~Context() { ZSTD_freeCCtx(stream); }

  // Runs the encoder over in (empty for none) with `mode`, appending to out.
  void Run(ZSTD_inBuffer& in, ZSTD_EndDirective mode, std::vector<uint8_t>& out) const {
    for (;;) {
      const size_t at = out.size();
      out.resize(at + ZSTD_CStreamOutSize());
      ZSTD_outBuffer buffer{out.data() + at, out.size() - at, 0};
      const size_t left = ZSTD_compressStream2(stream, &buffer, &in, mode);
      Check(left);
      out.resize(at + buffer.pos);
      // Continuing: done once the input is taken; flushing or ending: once
      // nothing is left inside.
      if (mode == ZSTD_e_continue ? in.pos == in.size : left == 0) return;
    }
  }
};

TZstdPack::TZstdPack(int level, uint64_t totalSize) : context_(new Context) {
  context_->stream = ZSTD_createCCtx();
  if (!context_->stream) throw Exception("zstd: out of memory");
  ZSTD_CCtx* const c = context_->stream;
  level = std::clamp(level, kZstdMinLevel, kZstdMaxLevel);
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level));
  // The window is ours, not the level's: what the installer is built to hold.
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, kZstdWindowLog));
  // Long matches found across the whole window, as zstd --long does, with
  // deeper buckets than its default (6, not 3), and the optimal parser
  // taking a match of 384 bytes as it comes where the top levels look on to
  // 512 and 999: on payloads of programs, text and libraries (57, 81 and
  // 101 MB) each is smaller at every level we tried (19 to 22; the 57 MB
  // one 0.3 % at 22, 0.4 % at 19), and none of it costs packing time.
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1));
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_ldmBucketSizeLog, 6));
  const unsigned targetLength = ZSTD_getCParams(level, totalSize, 0).targetLength;
  if (targetLength > 384) Check(ZSTD_CCtx_setParameter(c, ZSTD_c_targetLength, 384));
  Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0));  // the checksum record checks each file
  Check(ZSTD_CCtx_setPledgedSrcSize(c, totalSize));
}

TZstdPack::~TZstdPack() = default;

void TZstdPack::Add(const void* data, size_t size, std::vector<uint8_t>& out) {
  ZSTD_inBuffer in{data, size, 0};
  context_->Run(in, ZSTD_e_continue, out);
}

void TZstdPack::EndPiece(bool last, std::vector<uint8_t>& out) {
  ZSTD_inBuffer in{nullptr, 0, 0};
  context_->Run(in, last ? ZSTD_e_end : ZSTD_e_flush, out);
}

}  // namespace sfx
