// Fuzz target: the text form parser on any text. What it accepts prints back
// to text that parses to the same binary stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "payload/textform.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sfx::TMemoryStream first;
  try {
    sfx::ObjectTextToBinary(text, first);
  } catch (const sfx::Exception&) {
    return 0;
  }
  first.SetPosition(0);
  sfx::TextOptions options;
  options.fullBytes = true;
  const std::string printed = sfx::ObjectBinaryToText(first, options);
  sfx::TMemoryStream second;
  sfx::ObjectTextToBinary(printed, second);
  if (second.DataSize() != first.DataSize() ||
      std::memcmp(second.Memory(), first.Memory(), size_t(first.DataSize())) != 0) {
    std::fprintf(stderr, "the printed text parses to other bytes:\n%s\n", printed.c_str());
    std::abort();
  }
  return 0;
}
