// sfxpack's command line, parsed and run; the entry of each system
// (main_host.cpp, wmain_win32.cpp) hands it the arguments in this program's text.
#pragma once

namespace sfx {

int SfxpackMain(int argc, char** argv);

}  // namespace sfx
