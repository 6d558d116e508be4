// Fuzz target: what `sfxpack form` accepts, `sfxpack dump` reads back, and
// to text that forms the same stream again. The first byte picks the code
// page both are given; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "payload/textform.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr uint32_t kCodePages[] = {1252, 1250, 1251, 874, 1253, 1258};

std::string Dump(sfx::TMemoryStream& stream, uint32_t codePage, const std::string& from) {
  stream.SetPosition(0);
  sfx::TextOptions options;
  options.fullBytes = true;
  options.codePage = codePage;
  try {
    return sfx::ObjectBinaryToText(stream, options);
  } catch (const sfx::Exception& e) {
    std::fprintf(stderr, "form wrote a stream that dump cannot read (%s):\n%s\n", e.Message().c_str(), from.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t codePage = kCodePages[data[0] % std::size(kCodePages)];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  sfx::TMemoryStream formed;
  try {
    sfx::ObjectTextToBinary(text, formed, codePage);
  } catch (const sfx::Exception&) {
    return 0;
  }
  const std::string dumped = Dump(formed, codePage, text);
  sfx::TMemoryStream again;
  try {
    sfx::ObjectTextToBinary(dumped, again, codePage);
  } catch (const sfx::Exception& e) {
    std::fprintf(stderr, "form refuses what dump printed (%s):\n%s\n", e.Message().c_str(), dumped.c_str());
    std::abort();
  }
  if (Dump(again, codePage, dumped) != dumped) {
    std::fprintf(stderr, "dump of the text dump printed differs:\n%s\n", dumped.c_str());
    std::abort();
  }
  return 0;
}
