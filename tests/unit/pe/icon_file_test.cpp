// Icon files taken apart into icon and group resources, as the resource compiler does.
#include "tools/pe/icon_file.h"

#include <gtest/gtest.h>

#include "tests/unit/pe/pe_formats_support.h"

namespace sfx::pe {
namespace {

std::vector<uint8_t> MainIcon() {
  std::ifstream in(SFX_SOURCE_DIR "/resources/icon/mainicon.ico", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(IconFile, ImagesAndGroupAreWhatTheResourceCompilerMakes) {
  const auto group = testing::CompilerResource(ResourceId::FromId(kRtGroupIcon), ResourceId::FromName(u"MAINICON"));
  const auto image = testing::CompilerResource(ResourceId::FromId(kRtIcon), ResourceId::FromId(1));
  if (!group || !image) GTEST_SKIP() << "no mingw-w64 resource compiler";
  const IconGroup parsed = ParseIconFile(MainIcon());
  ASSERT_EQ(parsed.images.size(), 1u);
  EXPECT_EQ(parsed.images[0], *image);
  EXPECT_EQ(parsed.Group(1), *group);
}

// Every shortened icon file is refused with PeError, and none reads outside.
TEST(IconFile, ShortenedFilesAreRefused) {
  const std::vector<uint8_t> icon = MainIcon();
  for (size_t n = 0; n < icon.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ParseIconFile(std::vector<uint8_t>(icon.begin(), icon.begin() + long(n))), PeError);
  }
  EXPECT_NO_THROW(ParseIconFile(icon));
}

}  // namespace
}  // namespace sfx::pe
