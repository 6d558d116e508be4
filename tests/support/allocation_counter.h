// Counts the allocations a test program makes through operator new.
#pragma once

namespace sfx::testing {

// The number of calls of operator new (all forms) since the program started.
long AllocationCount();

}  // namespace sfx::testing
