// sfxpack.exe starts at wmain and takes every name in UTF-8, as the Linux
// sfxpack does: the C runtime's narrow arguments would hold only what the
// machine's code page holds, with look-alikes for the rest, and a file would
// then be packed, listed or written under another name than its own.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/win32/arguments.h"
#include "tools/sfxpack/main.h"

int wmain(int argc, wchar_t** argv) {
  sfx::os::UseUtf8Names();
  sfx::os::UseUtf8Console();
  std::vector<std::string> arguments;
  int bad = 0;
  if (!sfx::os::Utf8Arguments(argc, argv, &arguments, &bad)) {
    std::fprintf(stderr, "sfxpack: argument %d is not valid Unicode text (a lone surrogate)\n", bad);
    return 2;
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return sfx::SfxpackMain(argc, pointers.data());
}
