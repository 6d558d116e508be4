// A source whose plain Read delivers at most a few bytes at a time, as a pipe
// or a slow device may: what "read exactly" (ReadBuffer) and the readers'
// buffering must cope with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/streams.h"

namespace sfx::test {

// A memory stream whose Read delivers at most `piece` bytes (0: as many as
// asked). It does not offer its bytes in place (HeldBytes is null), so every
// byte a reader takes comes through Read.
class ShortReadStream : public TMemoryStream {
 public:
  ShortReadStream(const std::vector<uint8_t>& bytes, int32_t piece) : piece_(piece) {
    if (!bytes.empty()) WriteBuffer(bytes.data(), int32_t(bytes.size()));
    SetPosition(0);
  }
  int32_t Read(void* buffer, int32_t count) override {
    return TMemoryStream::Read(buffer, piece_ > 0 ? std::min(count, piece_) : count);
  }

 private:
  int32_t piece_;
};

// Piece sizes that cross every field of a record: single bytes, odd sizes, a page.
inline constexpr int32_t kPieceSizes[] = {1, 2, 3, 7, 4096};

}  // namespace sfx::test
