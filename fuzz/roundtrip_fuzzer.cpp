// Fuzz target: compress then expand gives the input back, and every block
// is coded exactly as the plain reference coder codes it; at a higher level
// (chosen by the input's length) every block expands through the reference
// expander to the input and is no larger than level 1's.
//
// The first byte shapes the data: bits 0-1 choose how the rest becomes the
// input (as it is; as pairs of length and byte, for long runs; repeated up to
// 70000 bytes, for full and multiple blocks), bits 2-7 how many bytes the
// source delivers per read (0: full pieces, as a file does).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "compression/lzrw1kh_levels.h"
#include "platform/streams.h"
#include "tests/support/lzrw1kh_reference.h"
#include "tests/support/short_read_stream.h"

namespace {

std::vector<uint8_t> Shape(uint8_t mode, const uint8_t* data, size_t size) {
  std::vector<uint8_t> input;
  switch (mode & 3) {
    case 1:  // runs: each pair is (length / 20, byte)
      for (size_t i = 0; i + 1 < size && input.size() < 70000; i += 2) input.insert(input.end(), data[i] * 20u + 1, data[i + 1]);
      break;
    case 2:  // the bytes again and again
      while (size > 0 && input.size() < 70000) input.insert(input.end(), data, data + size);
      break;
    default:
      input.assign(data, data + size);
      break;
  }
  return input;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool ready = (sfx::AllocateMatchTable(), true);
  (void)ready;
  const std::vector<uint8_t> input = Shape(data[0], data + 1, size - 1);
  const int32_t step = (data[0] >> 2) * 97;

  // Block by block against the reference coder.
  std::vector<uint8_t> fast(sfx::BlockBufferSize + sfx::CompressSlack), plain(fast.size());
  for (size_t at = 0; at < input.size(); at += sfx::BlockBufferSize) {
    const uint16_t n = uint16_t(std::min<size_t>(sfx::BlockBufferSize, input.size() - at));
    const uint16_t length = sfx::CompressBlock(input.data() + at, fast.data(), n);
    if (length != sfx::reference::CompressBlock(input.data() + at, plain.data(), n) ||
        std::memcmp(fast.data(), plain.data(), length) != 0)
      Fail("CompressBlock differs from the reference coder");
    static sfx::TLevelCoder* coders[sfx::MaxCompressionLevel + 1] = {};
    const int level = 2 + int(size % (sfx::MaxCompressionLevel - 1));
    if (!coders[level]) coders[level] = new sfx::TLevelCoder(level);
    std::vector<uint8_t> deeper(fast.size()), expanded(sfx::BlockBufferSize);
    const uint16_t deeperLength = coders[level]->Compress(input.data() + at, deeper.data(), n);
    if (deeperLength > length) Fail("a higher level gave a larger block than level 1");
    const auto got = sfx::reference::DecompressBlock(deeper.data(), expanded.data(), deeperLength);
    if (!got || *got != n || std::memcmp(expanded.data(), input.data() + at, n) != 0)
      Fail("a higher level's block does not expand to the input");
  }

  // The whole stream, in pieces as the source delivers them.
  sfx::test::ShortReadStream source(input, step);
  sfx::TMemoryStream packed, unpacked;
  sfx::TCompressStream().CompressData(source, packed, int32_t(input.size()));
  packed.SetPosition(0);
  sfx::TCompressStream().DecompressData(packed, unpacked);
  if (size_t(unpacked.DataSize()) != input.size() ||
      (!input.empty() && std::memcmp(unpacked.Memory(), input.data(), input.size()) != 0))
    Fail("the round trip changed the data");
  if (packed.Position() != packed.Size()) Fail("expansion left records unread");
  return 0;
}
