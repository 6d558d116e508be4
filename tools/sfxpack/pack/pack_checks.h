// What pack refuses before it reads a byte of the user's files: inputs that
// are not plain files, an output that is one of them, names the installer
// could not write as given or that would overwrite each other, sizes beyond
// what an installer carries.
#pragma once

#include <string>
#include <vector>

#include "tools/sfxpack/pack/pack.h"
#include "tools/sfxpack/pack/payload_build.h"
#include "tools/sfxpack/read/installer.h"

namespace sfx {

// The files to pack, in order, each with its carried name and stored path in
// options.codePage and its size. Fails (Exception, one line naming the
// inputs concerned) on the first refusal; warns on stderr of a missing
// Setup.exe and of long names. output is "" for none (the payload command
// writing to standard output).
std::vector<PackFile> CheckedPackList(const PackOptions& options);

}  // namespace sfx
