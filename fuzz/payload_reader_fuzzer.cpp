// Fuzz target: the payload form read from any bytes, as the installer reads
// it, with the file sources extracting into a sandbox folder.
//
// Whatever the bytes, the read ends with success or a framework exception,
// and nothing is written outside the sandbox: every file the read leaves is
// a plain file directly in it.
#include <cstdint>

#include "fuzz/extraction_sandbox.h"
#include "payload/frmfiles.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/reader.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz::Sandbox();
  sfx::TMemoryStream stream;
  stream.WriteBuffer(data, int32_t(size));
  stream.SetPosition(0);
  try {
    sfx::TFrmFiles form(nullptr);
    sfx::ReadComponent(stream, &form);
  } catch (const sfx::Exception&) {
  }
  sfx::fuzz::CheckAndEmptySandbox();
  return 0;
}
