// The command line of a Windows tool that starts at wmain and takes its
// names in UTF-8 (os::UseUtf8Names): its wide arguments in UTF-8, and its
// output read as UTF-8 by the console it writes to.
#pragma once

#include <string>
#include <vector>

namespace sfx::os {

// Each argument converted from UTF-16 to UTF-8. Fails (returns false, with
// the number of the argument from 0 in *bad) on an argument that is not
// valid UTF-16 (a lone surrogate), which no name of a file can hold.
bool Utf8Arguments(int argc, wchar_t** argv, std::vector<std::string>* out, int* bad);

// Where standard output or standard error is a console: its output code
// page set to UTF-8 until the process ends, then given back. Output to a
// file or a pipe is UTF-8 as it stands.
void UseUtf8Console();

}  // namespace sfx::os
