// The command line of a Windows program that starts at wmain: its wide
// arguments in the ANSI code page, in which the program's ANSI calls then
// open the files they name.
#pragma once

#include <string>
#include <vector>

namespace sfx::os {

// Each argument converted with WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS).
// Fails (returns false, with the number of the argument from 0 in *bad) when
// an argument has a character the code page cannot hold: the C runtime would
// give a best-fit substitute there, another name than the user's.
bool AnsiArguments(int argc, wchar_t** argv, std::vector<std::string>* out, int* bad);

}  // namespace sfx::os
