// The VERSIONINFO resource: the resource compiler's layout, read back, and damaged data.
#include "tools/pe/version_info.h"

#include <gtest/gtest.h>

#include "tests/unit/pe/pe_formats_support.h"

namespace sfx::pe {
namespace {

// Checks the VERSIONINFO builder and parser against the resource compiler's output, and the
// reading of version numbers from text. The value made here is what the building and reading tests
// compare with, so it has to agree with the compiled resource number 1. Those two tests are
// skipped when no compiler is found, while the damage test feeds on the builder's own bytes and
// runs regardless.
VersionInfo AcmeInfo() {
  VersionInfo info;
  const uint16_t file[4] = {2, 5, 1, 7}, product[4] = {3, 0, 0, 1};
  std::copy(file, file + 4, info.fileVersion);
  std::copy(product, product + 4, info.productVersion);
  info.strings = {{u"ProductName", u"Acme Tools"}, {u"FileVersion", u"2.5.1.7"}, {u"LegalCopyright", u"(c) Acme"}};
  return info;
}

TEST(VersionInfo, BuildsWhatTheResourceCompilerBuilds) {
  const auto compiled = testing::CompilerResource(ResourceId::FromId(kRtVersion), ResourceId::FromId(1));
  if (!compiled) GTEST_SKIP() << "no mingw-w64 resource compiler";
  EXPECT_EQ(BuildVersionInfo(AcmeInfo()), *compiled);
}

TEST(VersionInfo, ReadsWhatTheResourceCompilerWrote) {
  const auto compiled = testing::CompilerResource(ResourceId::FromId(kRtVersion), ResourceId::FromId(1));
  if (!compiled) GTEST_SKIP() << "no mingw-w64 resource compiler";
  const VersionInfo read = ParseVersionInfo(*compiled);
  const VersionInfo expected = AcmeInfo();
  EXPECT_TRUE(std::equal(read.fileVersion, read.fileVersion + 4, expected.fileVersion));
  EXPECT_TRUE(std::equal(read.productVersion, read.productVersion + 4, expected.productVersion));
  EXPECT_EQ(read.strings, expected.strings);
}

// Every shortened copy and every copy with one byte changed is read without
// reading outside it: a value or a PeError, never another failure.
TEST(VersionInfo, DamagedDataIsReadWithinItsBounds) {
  const std::vector<uint8_t> good = BuildVersionInfo(AcmeInfo());
  size_t refused = 0;
  auto read = [&](const std::vector<uint8_t>& data) {
    // Just PeError is counted as a refusal; another exception type would leave the lambda and fail
    // the test.
    try {
      ParseVersionInfo(data);
    } catch (const PeError&) {
      ++refused;
    }
  };
  for (size_t n = 0; n < good.size(); ++n) read(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
  for (size_t i = 0; i < good.size(); ++i) {
    // Flipping the lowest bit changes the byte whatever it was, while 0x00 or 0xFF may equal it
    // and leave the copy intact.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(good[i] ^ 1)}) {
      std::vector<uint8_t> changed = good;
      changed[i] = value;
      read(changed);
    }
  }
  // This is a lower bound because a changed byte, in a text for instance, may still parse.
  EXPECT_GE(refused, good.size()) << "every shortened copy cuts the root node";
}

TEST(VersionInfo, VersionNumbersFromText) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t parts[4];
  } cases[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}}, {"2.5", true, {2, 5, 0, 0}},        {"2.5.1 beta", true, {2, 5, 1, 0}},
      {"65535.0", true, {65535, 0, 0, 0}}, {"1.2.3.4.5", true, {1, 2, 3, 4}}, {"7.", true, {7, 0, 0, 0}},
      {"beta", false, {}},              {"", false, {}},                    {"65536", false, {}},
      {"1.99999", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The nines show that absent parts are written as zero: "2.5" has to turn {9, 9, 9, 9} into
    // {2, 5, 0, 0}.
    uint16_t parts[4] = {9, 9, 9, 9};
    ASSERT_EQ(ParseVersionNumbers(c.text, parts), c.ok);
    if (c.ok) {
      EXPECT_TRUE(std::equal(parts, parts + 4, c.parts));
    }
  }
}

}  // namespace
}  // namespace sfx::pe
