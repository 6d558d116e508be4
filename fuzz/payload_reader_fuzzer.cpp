// Fuzz target: the payload form read from any bytes, as the installer reads
// it, with the file sources extracting into a sandbox folder.
//
// Whatever the bytes, the read ends with success or a framework exception,
// and nothing is written outside the sandbox: every file the read leaves is
// a plain file directly in it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "compression/lzrw1kh.h"
#include "payload/frmfiles.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/host/host.h"
#include "platform/reader.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Sandbox() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/sfx-fuzz-payload-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    fs::create_directories(dir / "temp");
    sfx::os::host::SetTempPath((dir / "temp").string() + "\\");
    // A box that asks to end the program is answered as if it could not be shown.
    sfx::os::host::SetDefaultMessageBoxAnswer(0);
    sfx::AllocateMatchTable();
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Sandbox();
  sfx::TMemoryStream stream;
  stream.WriteBuffer(data, int32_t(size));
  stream.SetPosition(0);
  try {
    sfx::TFrmFiles form(nullptr);
    sfx::ReadComponent(stream, &form);
  } catch (const sfx::Exception&) {
  }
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
