// Fuzz target: TCompressStream::DecompressData on any bytes.
//
// Beside the sanitizers' watch, the result is checked against a plain
// reading of the format built on the reference coder: the same failure or
// success, and the same bytes in dest either way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/streams.h"
#include "tests/support/lzrw1kh_reference.h"

namespace {

// Checks DecompressData against ReadPlainly, a simpler reader of the same stream format. The fuzz
// entry runs both on the same bytes. ReadPlainly returns an Outcome: whether the stream read
// through, and the bytes expanded up to its end or first fault. A difference in either aborts the
// run.
struct Outcome {
  bool ok = false;
  std::vector<uint8_t> written;
};

Outcome ReadPlainly(const uint8_t* data, size_t size) {
  Outcome out;
  if (size < 10 || std::memcmp(data, "PMCS10", 6) != 0) return out;
  // The total is signed, so zero or a negative value skips the loop and succeeds with no output.
  int64_t total = int32_t(sfx::ReadLE32(data + 6));
  size_t at = 10;
  std::vector<uint8_t> block(sfx::BlockBufferSize);
  while (total > 0) {
    if (size - at < 4) return out;
    const uint32_t length = sfx::ReadLE32(data + at);
    at += 4;
    // Bounding length here also keeps the uint16_t cast below from cutting it.
    if (length > sfx::MaxEncodedBlockSize || size - at < length) return out;
    const auto n = sfx::reference::DecompressBlock(data + at, block.data(), uint16_t(length));
    if (!n) return out;
    out.written.insert(out.written.end(), block.begin(), block.begin() + *n);
    at += length;
    // The total counts the 4-byte length field too: a 100-byte block takes off 104. Falling below
    // zero ends the loop as success.
    total -= int64_t(length) + 4;
  }
  out.ok = true;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::TMemoryStream source, dest;
  if (size > 0) source.WriteBuffer(data, int32_t(size));
  source.SetPosition(0);
  bool ok = true;
  try {
    sfx::TCompressStream().DecompressData(source, dest);
  } catch (const sfx::Exception&) {
    ok = false;
  }
  const Outcome expected = ReadPlainly(data, size);
  // Output is compared after a failure too, since blocks expanded before the fault must already be
  // in dest.
  if (ok != expected.ok || size_t(dest.DataSize()) != expected.written.size() ||
      (dest.DataSize() > 0 && std::memcmp(dest.Memory(), expected.written.data(), expected.written.size()) != 0)) {
    std::fprintf(stderr, "DecompressData %s, the plain reading %s; %d bytes written, expected %zu\n",
                 ok ? "succeeded" : "failed", expected.ok ? "succeeds" : "fails", int(dest.DataSize()),
                 expected.written.size());
    std::abort();
  }
  return 0;
}
