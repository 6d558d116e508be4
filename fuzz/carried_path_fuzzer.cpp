// Fuzz target: the carried-path rule over any bytes in each code page it
// knows (the first byte picks one). A path the rule lets pass must split
// back into itself, and hold nothing that could take it out of its folder,
// to a drive, a stream or a device name's first form, whatever the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "payload/names.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint32_t kCodePages[] = {1252, 1250, 932, 936, 949, 950, 65001};
  if (size == 0) return 0;
  const uint32_t codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
  const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> parts = sfx::PathParts(path, codePage);
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "\\" : "") + parts[i];
  if (joined != path) Fail("the parts of a path do not join back into it");
  for (size_t at = 0; at < path.size(); at += sfx::CharacterSize(path, at, codePage))
    if (sfx::CharacterSize(path, at, codePage) > path.size() - at) Fail("a character runs past the end");
  if (path.empty() || sfx::CarriedPathFault(path, codePage)) return 0;
  // None of these bytes is ever the trail byte of a character: in a path that
  // passes they may not be there at all.
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || std::string(":/<>\"*?").find(c) != std::string::npos)
      Fail("a path that passes holds a byte that names a drive, a stream or a wildcard");
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == "..") Fail("a path that passes has a part that leaves its folder");
    if (part.back() == '.' || part.back() == ' ') Fail("a path that passes has a part Windows would cut");
  }
  return 0;
}
