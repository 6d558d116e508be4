// What the loader's first look at a program says of files that are one and
// of files that are not, and of heads cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "tools/pe/program_kind.h"

namespace sfx::pe {
namespace {

using Bytes = std::vector<uint8_t>;

struct Headers {
  uint16_t machine = 0x014C;
  uint16_t characteristics = 0x0102;  // executable image, 32-bit
  uint16_t magic = 0x010B;            // PE32 (0x020B: PE32+)
  uint16_t subsystem = 2;             // GUI
  uint32_t peAt = 0x80;
};

// An MZ header, its stub's room, and the PE headers up to the subsystem and a little past.
Bytes Program(const Headers& h) {
  Bytes image(h.peAt + 24 + 96, 0);
  image[0] = 'M', image[1] = 'Z';
  WriteLE32(&image[0x3C], h.peAt);
  image[h.peAt] = 'P', image[h.peAt + 1] = 'E';
  WriteLE16(&image[h.peAt + 4], h.machine);
  WriteLE16(&image[h.peAt + 4 + 18], h.characteristics);
  WriteLE16(&image[h.peAt + 24], h.magic);
  WriteLE16(&image[h.peAt + 24 + 68], h.subsystem);
  return image;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ProgramKind, TellsWindowsProgramsForX86AndX64FromEverythingElse) {
  Bytes ne = Program({});
  ne[0x80] = 'N', ne[0x81] = 'E', ne[0x82] = 0, ne[0x83] = 0;
  const struct {
    const char* what;
    Bytes file;
    std::string fault;
  } cases[] = {
      {"a GUI program for x86", Program({}), ""},
      {"a console program for x64",
       Program({.machine = 0x8664, .characteristics = 0x0022, .magic = 0x020B, .subsystem = 3}), ""},
      {"PE headers far into the file", Program({.peAt = 0x2000}), ""},
      {"an empty file", {}, "is empty"},
      {"a Linux program",
       Text("\x7F"
            "ELF\x02\x01\x01"),
       "is a Linux program (ELF)"},
      {"a macOS program", Bytes{0xCF, 0xFA, 0xED, 0xFE, 7, 0, 0, 1}, "is a macOS program (Mach-O)"},
      {"a shell script", Text("#!/bin/sh\necho setup\n"), "is a script (#!)"},
      {"a batch file", Text("@echo off\r\nsetup.bat\r\n"), "is not a Windows program (no MZ header)"},
      {"one byte", Text("M"), "is not a Windows program (no MZ header)"},
      {"MZ and nothing more", Text("MZ-not-really-a-program"), "is an MS-DOS or 16-bit Windows program (no PE header)"},
      {"a 16-bit Windows program", ne, "is an MS-DOS or 16-bit Windows program (no PE header)"},
      {"a program for ARM64", Program({.machine = 0xAA64, .magic = 0x020B}), "is a Windows program for ARM64"},
      {"a program for ARM", Program({.machine = 0x01C4}), "is a Windows program for ARM"},
      {"a program for Itanium", Program({.machine = 0x0200, .magic = 0x020B}), "is a Windows program for Itanium"},
      {"a program for another machine", Program({.machine = 0x5032}), "is a Windows program for machine 0x5032"},
      {"a DLL", Program({.characteristics = 0x2102}), "is a DLL, not a program"},
      {"an object file's image", Program({.characteristics = 0x0100}),
       "is not a Windows program (not an executable image)"},
      {"a driver", Program({.subsystem = 1}), "is a Windows program for subsystem 1, not for the desktop"},
      {"an EFI program", Program({.machine = 0x8664, .magic = 0x020B, .subsystem = 10}),
       "is a Windows program for subsystem 10, not for the desktop"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramFault(c.file, c.file.size()), c.fault) << c.what;
}

// A head cut anywhere never passes judgement on a program, and a whole file
// that ends before its subsystem is no program.
TEST(ProgramKind, AHeadCutShortOfTheHeadersTellsNothing) {
  const Bytes program = Program({});
  const size_t subsystemEnd = 0x80 + 24 + 70;
  for (size_t cut = 0; cut < program.size(); ++cut) {
    const std::span<const uint8_t> head(program.data(), cut);
    EXPECT_EQ(ProgramFault(head, program.size()), "") << cut << " bytes";
    if (cut > 0 && cut < subsystemEnd) {
      EXPECT_NE(ProgramFault(head, cut), "") << "a file of " << cut << " bytes";
    }
  }
}

}  // namespace
}  // namespace sfx::pe
