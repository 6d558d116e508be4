// What pack refuses before it reads a byte of the user's files: inputs that
// are not plain files, an output that is one of them, names the installer
// could not write as given or that would overwrite each other, sizes beyond
// what an installer carries.
#pragma once

#include <string>
#include <vector>

#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/pack/payload_build.h"

namespace sfx {

// What a 32-bit installer can carry: its payload is mapped with the program,
// and while a file is extracted its whole stored value is held in memory too.
inline constexpr int64_t kMaxCarriedFile = int64_t(512) << 20;
inline constexpr int64_t kMaxPayload = int64_t(1) << 30;

// Names longer than this get a warning: Windows paths hold 259 characters,
// and a temporary folder such as C:\Users\<a name of 20>\AppData\Local\Temp
// takes 48 of them and the "\" one more; 210 would be the most that then
// fits, 200 leaves room for a longer user name.
inline constexpr size_t kLongNameWarning = 200;

// Fails (Exception naming --codepage) unless names can be packed in codePage.
void CheckNameCodePage(uint32_t codePage);

// The files to pack, in order, each with its carried name and stored path in
// options.codePage and its size. Fails (Exception, one line naming the
// inputs concerned) on the first refusal; warns on stderr of a missing
// Setup.exe and of long names. output is "" for none (the payload command
// writing to standard output).
std::vector<PackFile> CheckedPackList(const PackOptions& options);

}  // namespace sfx
