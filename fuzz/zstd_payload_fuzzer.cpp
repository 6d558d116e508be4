// Fuzz target: a zstd payload form read from any bytes, as the zstd stub
// reads it, with the file sources extracting into a sandbox folder and every
// compressed FileData taken as the next piece of one zstd stream.
//
// The first byte picks the window the zstd record allows (10 to 25), the rest
// is the payload. Whatever the bytes, the read ends with success or a
// framework exception, nothing is written outside the sandbox, and the
// stream's state after it can be asked.
#include <cstdint>
#include <cstdlib>

#include "fuzz/extraction_sandbox.h"
#include "payload/frmfiles.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"
#include "platform/reader.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  sfx::fuzz::Sandbox();
  sfx::TMemoryStream stream;
  stream.WriteBuffer(data + 1, int32_t(size - 1));
  stream.SetPosition(0);
  try {
    sfx::TZstdPayload zstd(sfx::ZstdRecord{10 + data[0] % 16});
    if (sfx::TZstdPayload::Active() != &zstd) std::abort();
    try {
      sfx::TFrmFiles form(nullptr);
      sfx::ReadComponent(stream, &form);
    } catch (const sfx::Exception&) {
    }
    (void)zstd.Complete();
  } catch (const sfx::Exception&) {
  }
  if (sfx::TZstdPayload::Active()) std::abort();
  sfx::fuzz::CheckAndEmptySandbox();
  return 0;
}
