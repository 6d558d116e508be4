// The installer stub built into sfxpack, when the build provides one.
#include "tools/sfxpack/pack/pack.h"

#if defined(SFX_HAVE_BUILTIN_STUB)
#include "sfxpack_stub_image.h"
#endif

namespace sfx {

std::span<const uint8_t> BuiltInStub() {
#if defined(SFX_HAVE_BUILTIN_STUB)
  return {kStubImage, sizeof kStubImage};
#else
  return {};
#endif
}

}  // namespace sfx
