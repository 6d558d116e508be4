// The installer stubs built into sfxpack, when the build provides them.
#include "tools/sfxpack/pack/pack.h"

#if defined(SFX_HAVE_BUILTIN_STUB)
#include "sfxpack_stub_image.h"
#endif
#if defined(SFX_HAVE_BUILTIN_ZSTD_STUB)
#include "sfxpack_stub_zstd_image.h"
#endif

namespace sfx {

std::span<const uint8_t> BuiltInStub() {
#if defined(SFX_HAVE_BUILTIN_STUB)
  return {kStubImage, sizeof kStubImage};
#else
  return {};
#endif
}

std::span<const uint8_t> BuiltInZstdStub() {
#if defined(SFX_HAVE_BUILTIN_ZSTD_STUB)
  return {kStubZstdImage, sizeof kStubZstdImage};
#else
  return {};
#endif
}

}  // namespace sfx
