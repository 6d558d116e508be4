// Fuzz target: DecompressBlock, DecompressBlockNarrow and DecompressBlockPlain
// on any bytes, against the plain reference coder.
//
// Each fast expander must refuse exactly the blocks the plain one refuses and
// expand the others to the same bytes, without touching memory outside the
// block or its 32783-byte output (the sanitizers watch the heap buffers).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compression/lzrw1kh.h"
#include "platform/exceptions.h"
#include "tests/support/lzrw1kh_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT16_MAX) return 0;  // a block's length is 16-bit
  const uint16_t length = uint16_t(size);
  const auto fast = std::make_unique<uint8_t[]>(sfx::BlockBufferSize);
  const auto plain = std::make_unique<uint8_t[]>(sfx::BlockBufferSize);
  const auto expected = sfx::reference::DecompressBlock(data, plain.get(), length);
  for (const auto expand : {&sfx::DecompressBlock, &sfx::DecompressBlockNarrow, &sfx::DecompressBlockPlain}) {
    try {
      const uint16_t n = expand(data, fast.get(), length);
      if (!expected) {
        std::fprintf(stderr, "accepted a block the reference refuses\n");
        std::abort();
      }
      if (n != *expected || std::memcmp(fast.get(), plain.get(), n) != 0) {
        std::fprintf(stderr, "expanded differently: %u bytes, reference %u\n", unsigned(n), unsigned(*expected));
        std::abort();
      }
    } catch (const sfx::EReadError&) {
      if (expected) {
        std::fprintf(stderr, "refused a block the reference accepts\n");
        std::abort();
      }
    }
  }
  return 0;
}
