// The resource compiler's fixture for the resource format tests: its resources by type and name.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "tools/pe/pe_image.h"

namespace sfx::pe::testing {

// The data of the fixture's resource (type, name) in any language; nullopt
// when the fixture was not built (no mingw-w64 tools).
inline std::optional<std::vector<uint8_t>> CompilerResource(const ResourceId& type, const ResourceId& name) {
#ifdef SFX_PE_FORMATS_EXE
  std::ifstream in(SFX_PE_FORMATS_EXE, std::ios::binary);
  const PeImage image(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  for (const Resource& r : image.Resources())
    if (r.type == type && r.name == name) return r.data;
  ADD_FAILURE() << "the fixture has no resource " << type.ToString() << " " << name.ToString();
#else
  (void)type;
  (void)name;
#endif
  return std::nullopt;
}

}  // namespace sfx::pe::testing
