// Whether a file is a program Windows starts on an x86 or x64 machine, told
// from its first bytes as the loader reads them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sfx::pe {

// How many of a file's first bytes ProgramFault needs for nearly every
// program: its headers, up to the optional header's subsystem.
inline constexpr size_t kProgramHeadSize = 64 * 1024;

// "" when `head`, the first bytes of a file of `fileSize` bytes, is a program
// that Windows on x86 or x64 starts: an MZ header, a PE header behind it for
// i386 or AMD64, an executable image that is not a DLL, for the GUI or the
// console subsystem. Otherwise what the file is, as the end of a sentence
// that begins with its name:
//   "is empty"
//   "is a Linux program (ELF)", "is a macOS program (Mach-O)", "is a script (#!)"
//   "is not a Windows program (no MZ header)"
//   "is an MS-DOS or 16-bit Windows program (no PE header)"
//   "is a Windows program for ARM64" (ARM, Itanium, or "machine 0xNNNN")
//   "is a DLL, not a program"
//   "is a Windows program for subsystem N, not for the desktop"
// Also "" when `head` ends before the headers it would need to tell and the
// file goes on: a head cut short never gives a wrong answer.
std::string ProgramFault(std::span<const uint8_t> head, uint64_t fileSize);

}  // namespace sfx::pe
