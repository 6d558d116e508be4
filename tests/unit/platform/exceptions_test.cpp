// The framework's message formatting and the runtime's report of an error
// that is no exception.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/exceptions.h"

namespace sfx {
namespace {

// Checks two text builders against fixed strings: the runtime error report and the %-style message
// formatter. This helper turns a plain number into the pointer that the report takes; the pointer
// is printed and not followed.
const void* At(uintptr_t address) { return reinterpret_cast<const void*>(address); }

TEST(RuntimeError, NamesTheNumberAndTheAddressInEightDigits) {
  const struct {
    int number;
    uintptr_t address;
    const char* text;
  } cases[] = {
      {217, 0x00401A2F, "Runtime error 217 at 00401A2F"},
      {204, 0, "Runtime error 204 at 00000000"},
      {216, 0xFFFFFFFF, "Runtime error 216 at FFFFFFFF"},
      {1, 0xABCDEF, "Runtime error 1 at 00ABCDEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(RuntimeErrorText(c.number, At(c.address)), c.text);
}

TEST(Format, EachPlaceTakesTheNextArgumentAsItStands) {
  // The argument holds a %s of its own, which must come out unchanged and not be taken as another
  // place.
  EXPECT_EQ(Format("Cannot open file %s", "C:\\a%s.txt"), "Cannot open file C:\\a%s.txt");
  EXPECT_EQ(Format("%s_%d", "Timer", 12), "Timer_12");
  EXPECT_EQ(Format("100%% of %s", "it"), "100% of it");
  EXPECT_EQ(Format("%s and %s", "one"), "one and %s");
}

}  // namespace
}  // namespace sfx
