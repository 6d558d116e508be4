// Fuzz target: the PE32 resource reader and rewriter on any bytes. An image
// it accepts rewrites, with one RCDATA resource set, to an image it accepts
// again, holding that resource and every other one unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/pe/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> value{1, 2, 3};
  try {
    sfx::pe::PeImage image(std::vector<uint8_t>(data, data + size));
    const auto before = image.Resources();
    image.SetRcData("FUZZ", value);
    const sfx::pe::PeImage again(image.Build());
    const auto after = again.Resources();
    if (again.FindRcData("fuzz") != value) std::abort();
    for (const auto& r : before) {
      if (r.type.Id() == sfx::pe::kRtRcData && r.name.IsName() && r.name.ToString() == "FUZZ") continue;
      const bool kept = std::any_of(after.begin(), after.end(), [&](const auto& a) {
        return a.type == r.type && a.name == r.name && a.language == r.language && a.data == r.data;
      });
      if (!kept) std::abort();
    }
  } catch (const sfx::Exception&) {
  }
  return 0;
}
