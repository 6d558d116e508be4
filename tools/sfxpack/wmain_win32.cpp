// sfxpack.exe starts at wmain: the C runtime's own narrow arguments would
// turn a character the ANSI code page lacks into a look-alike, and a file
// would then be packed under another name than the one given.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/win32/arguments.h"
#include "tools/sfxpack/commands.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  int bad = 0;
  if (!sfx::os::AnsiArguments(argc, argv, &arguments, &bad)) {
    std::fprintf(stderr,
                 "sfxpack: argument %d has characters the system's code page (%u) cannot hold, and sfxpack.exe "
                 "reads its arguments in that code page (the Linux sfxpack reads names in UTF-8)\n",
                 bad, unsigned(sfx::os::AnsiCodePage()));
    return 1;
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return sfx::SfxpackMain(argc, pointers.data());
}
