// The C++ library's own errors in the installer's build: the same exception
// types and texts that the application reports. A plain program, not a
// GoogleTest one: the test framework's streams would pull the library's own
// error functions in beside the installer's.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace {

int failures = 0;

template <typename F>
void ExpectMessage(const char* what, F f, const std::string& expected) {
  std::string got = "(no sfx::Exception)";
  try {
    f();
  } catch (const sfx::Exception& e) {
    got = e.Message();
  } catch (...) {
    got = "(another exception)";
  }
  if (got != expected) {
    std::printf("FAIL %s: got \"%s\", expected \"%s\"\n", what, got.c_str(), expected.c_str());
    ++failures;
  }
}

template <typename Expected, typename F>
void ExpectThrow(const char* what, F f) {
  try {
    f();
  } catch (const Expected&) {
    return;
  } catch (...) {
  }
  std::printf("FAIL %s: not the expected exception\n", what);
  ++failures;
}

}  // namespace

int main() {
  const std::string abc = "abc";
  volatile size_t five = 5;
  std::vector<int> two(2);
  std::string empty;
  ExpectMessage("substr", [&] { (void)abc.substr(five); },
                "basic_string::substr: __pos (which is 5) > this->size() (which is 3)");
  ExpectMessage("string at", [&] { (void)abc.at(five); },
                "basic_string::at: __n (which is 5) >= this->size() (which is 3)");
  ExpectMessage("vector at", [&] { (void)two.at(five); },
                "vector::_M_range_check: __n (which is 5) >= this->size() (which is 2)");
  ExpectMessage("vector reserve", [&] { two.reserve(two.max_size() + five); }, "vector::reserve");
  ExpectMessage("string reserve", [&] { empty.reserve(empty.max_size() + five); }, "basic_string::_M_create");
  ExpectMessage("null string", [] { (void)std::string(static_cast<const char*>(nullptr)); },
                "basic_string: construction from null is not valid");
  volatile size_t huge = size_t(1) << 30;
  ExpectThrow<std::bad_alloc>("out of memory", [&] {
    // Address space runs out long before eight of these: nothing is touched.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 8; ++i) blocks.emplace_back(new char[huge]);
  });
  volatile int negative = -1;
  ExpectThrow<std::bad_array_new_length>("negative array", [&] { delete[] new int[negative]; });
  std::printf("%s\n", failures ? "FAILED" : "passed");
  return failures ? 1 : 0;
}
