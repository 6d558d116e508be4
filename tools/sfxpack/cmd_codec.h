// sfxpack compress / expand: the PMCS10 compressed stream of one file.
#pragma once

#include <string>

namespace sfx {

// Writes the compressed stream of file `in` to `out`; "-" is standard input
// or output. Fails with an Exception naming the file and the reason.
int RunCompress(const std::string& in, const std::string& out);
// Expands the compressed stream in `in` into `out`.
int RunExpand(const std::string& in, const std::string& out);

}  // namespace sfx
