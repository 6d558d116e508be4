// sfxpack's entry on Linux: the arguments are the file system's names already.
#include "tools/sfxpack/main.h"

int main(int argc, char** argv) { return sfx::SfxpackMain(argc, argv); }
