// Program entry of Install.exe. Arguments are ignored.
#include "driver/program.h"

int main() { sfx::ProgramMain(); }
