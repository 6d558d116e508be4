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

// The installer starts the file carried as `programName` (UTF-8; names
// compare as Windows compares them; Setup.exe or --run's): warns on stderr
// when that file, an .exe, is not a program Windows on x86 or x64 would
// start (a Linux program, a script, a DLL, one for ARM...), which the
// customer would see fail. Nothing for a program of another kind (.msi,
// .bat, ...) or when no file is carried under that name. `list` as
// CheckedPackList gives it.
void CheckProgramToRun(const std::vector<PackFile>& list, uint32_t codePage, const std::string& programName);

}  // namespace sfx
