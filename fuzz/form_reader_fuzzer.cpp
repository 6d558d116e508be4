// Fuzz target: the status window's class read from any bytes, as start-up
// reads "TFORM1": success or a framework exception, nothing else.
#include <cstdint>

#include "driver/main_form.h"
#include "platform/exceptions.h"
#include "platform/reader.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::TMemoryStream stream;
  stream.WriteBuffer(data, int32_t(size));
  stream.SetPosition(0);
  try {
    sfx::TForm1 form(nullptr);
    sfx::ReadComponent(stream, &form);
  } catch (const sfx::Exception&) {
  }
  return 0;
}
