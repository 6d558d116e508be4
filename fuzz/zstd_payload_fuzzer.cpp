// Fuzz target: a zstd payload form read from any bytes, as the zstd stub
// reads it, with the file sources extracting into a sandbox folder and every
// compressed FileData taken as the next piece of one zstd stream.
//
// The first byte picks the window the zstd record allows (10 to 25), the rest
// is the payload. Whatever the bytes, the read ends with success or a
// framework exception, nothing is written outside the sandbox, and the
// stream's state after it can be asked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "compression/lzrw1kh.h"
#include "payload/frmfiles.h"
#include "payload/zstd_payload.h"
#include "platform/exceptions.h"
#include "platform/host/host.h"
#include "platform/reader.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Sandbox() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/sfx-fuzz-zstd-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    fs::create_directories(dir / "temp");
    sfx::os::host::SetTempPath((dir / "temp").string() + "\\");
    sfx::os::host::SetDefaultMessageBoxAnswer(0);
    sfx::AllocateMatchTable();
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fs::path& root = Sandbox();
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
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename() != "temp") {
      std::fprintf(stderr, "written outside the temporary folder: %s\n", entry.path().c_str());
      std::abort();
    }
  }
  for (const auto& entry : fs::directory_iterator(root / "temp")) {
    if (!entry.is_regular_file()) {
      std::fprintf(stderr, "not a plain file: %s\n", entry.path().c_str());
      std::abort();
    }
    fs::remove(entry.path());
  }
  return 0;
}
