// sfxpack compress / expand: the PMCS10 compressed stream of one file.
#pragma once

#include <string>

namespace sfx {

// Writes the compressed stream of file `in` to `out`; "-" is standard input
// or output. The data streams through one block at a time; only a stream for
// standard output is assembled in memory first, since its total is written
// back after the chunks. A file is written under a temporary name and takes
// its own name when complete, so a failure leaves no partial file. Fails with
// an Exception naming the file and the reason. Returns 0.
int RunCompress(const std::string& in, const std::string& out);

// Expands the compressed stream in `in` into `out`, block by block, on the
// same terms. A damaged or foreign stream fails as "IN: <reason>".
int RunExpand(const std::string& in, const std::string& out);

}  // namespace sfx
