// The loader's first look at a program: signatures, machine, kind and subsystem.
#include "tools/pe/program_kind.h"

#include <cstdio>

#include "platform/little_endian.h"

namespace sfx::pe {
namespace {

constexpr uint16_t kMachineI386 = 0x014C, kMachineAmd64 = 0x8664, kMachineArm = 0x01C4, kMachineArmThumb = 0x01C2,
                   kMachineArm64 = 0xAA64, kMachineIa64 = 0x0200;
constexpr uint16_t kExecutableImage = 0x0002, kDll = 0x2000;
constexpr uint16_t kSubsystemGui = 2, kSubsystemConsole = 3;

bool StartsWith(std::span<const uint8_t> head, std::initializer_list<uint8_t> bytes) {
  if (head.size() < bytes.size()) return false;
  size_t i = 0;
  for (uint8_t b : bytes)
    if (head[i++] != b) return false;
  return true;
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case kMachineArm64:
      return "ARM64";
    case kMachineArm:
    case kMachineArmThumb:
      return "ARM";
    case kMachineIa64:
      return "Itanium";
    default: {
      char text[24];
      std::snprintf(text, sizeof text, "machine 0x%04X", unsigned(machine));
      return text;
    }
  }
}

}  // namespace

std::string ProgramFault(std::span<const uint8_t> head, uint64_t fileSize) {
  // What is known beyond the head depends on whether the file goes on.
  const bool whole = head.size() >= fileSize;
  const auto within = [&](uint64_t offset, uint64_t size) {
    return offset <= head.size() && size <= head.size() - offset;
  };
  if (fileSize == 0) return "is empty";
  if (StartsWith(head, {0x7F, 'E', 'L', 'F'})) return "is a Linux program (ELF)";
  if (StartsWith(head, {0xCF, 0xFA, 0xED, 0xFE}) || StartsWith(head, {0xCE, 0xFA, 0xED, 0xFE}) ||
      StartsWith(head, {0xCA, 0xFE, 0xBA, 0xBE}))
    return "is a macOS program (Mach-O)";
  if (StartsWith(head, {'#', '!'})) return "is a script (#!)";
  if (!StartsWith(head, {'M', 'Z'})) return head.size() < 2 && !whole ? "" : "is not a Windows program (no MZ header)";

  constexpr uint64_t kNewHeaderField = 0x3C;
  const char* const noPe = "is an MS-DOS or 16-bit Windows program (no PE header)";
  if (!within(kNewHeaderField, 4)) return whole ? noPe : "";
  const uint64_t pe = ReadLE32(head.data() + kNewHeaderField);
  // Signature, COFF header (20 bytes), then the optional header's magic and,
  // at 68 into it in both forms, the subsystem.
  if (!within(pe, 4)) return whole || pe >= fileSize ? noPe : "";
  if (!StartsWith(head.subspan(size_t(pe)), {'P', 'E', 0, 0})) return noPe;
  if (!within(pe + 4, 20)) return whole ? noPe : "";
  const uint8_t* coff = head.data() + pe + 4;
  const uint16_t machine = ReadLE16(coff);
  const uint16_t characteristics = ReadLE16(coff + 18);
  if (machine != kMachineI386 && machine != kMachineAmd64) return "is a Windows program for " + MachineName(machine);
  if (characteristics & kDll) return "is a DLL, not a program";
  if (!(characteristics & kExecutableImage)) return "is not a Windows program (not an executable image)";
  const uint64_t optional = pe + 24;
  if (!within(optional + 68, 2)) return whole ? "is not a Windows program (its PE header is cut short)" : "";
  const uint16_t subsystem = ReadLE16(head.data() + optional + 68);
  if (subsystem != kSubsystemGui && subsystem != kSubsystemConsole)
    return "is a Windows program for subsystem " + std::to_string(subsystem) + ", not for the desktop";
  return "";
}

}  // namespace sfx::pe
