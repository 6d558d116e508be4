// Fuzz target: the launch record read from any bytes, as the stub and the
// tool read it: a record or EReadError, and a record read writes back to
// the very bytes it was read from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/launch_record.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::LaunchRecord record;
  try {
    record = sfx::LaunchRecord::Parse(data, size);
  } catch (const sfx::EReadError&) {
    return 0;
  }
  const std::vector<uint8_t> again = record.Bytes();
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
    std::fprintf(stderr, "a record read writes back to other bytes\n");
    std::abort();
  }
  if (record.program.empty() || record.program.find('\0') != std::string::npos ||
      (record.Has(sfx::kLaunchCleanup) && !record.Has(sfx::kLaunchWait))) {
    std::fprintf(stderr, "a record was read that breaks its own rules\n");
    std::abort();
  }
  return 0;
}
