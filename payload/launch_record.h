// The launch record: how the installer hands over to the program it carries,
// chosen when it was packed. An installer without the record extracts into
// the temporary folder's root and starts Setup.exe there with the shell's
// "open" verb, no arguments, without waiting, and reads no command line.
//
// Resource: RCDATA (10) named "TFRMFILESRUN", written by the packing tool
// only when one of its launch options differs from that default. Layout,
// integers little-endian:
//
//   offset 0      4 bytes  signature "SFXR"
//   offset 4      2 bytes  version, 1 (a reader refuses any other)
//   offset 6      2 bytes  flags (LaunchFlag; a reader refuses unknown bits,
//                          and kLaunchCleanup without kLaunchWait)
//   offset 8      2 bytes  R: length of the program's name, 1 to 255
//   offset 10     2 bytes  A: length of the arguments, 0 to kMaxLaunchArguments
//   offset 12     R bytes  the program to run: the ExtractedFileName of a
//                          carried file, the bytes as the payload stores them
//   offset 12+R   A bytes  the arguments, passed as they stand (quoting kept),
//                          in the payload's code page
//   offset 12+R+A 4 bytes  CRC-32 (payload/checksums.h) of all bytes before it
//
// Neither text holds a zero byte. Example: "Setup.exe" with "/S", private
// folder and waiting (flags 0x0005):
//   53 46 58 52  01 00  05 00  09 00  02 00  53 65 74 75 70 2E 65 78 65  2F 53
//   91 92 BF 17
//
// The stub reads the record before anything else; a record that does not
// read as above is damage (the installer's box, exit code 1). The record
// says what the author chose; it protects nothing by itself: an installer
// can be rewritten by anyone who can write the file (sign it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sfx {

inline constexpr char kLaunchResource[] = "TFRMFILESRUN";
inline constexpr char kDefaultProgram[] = "Setup.exe";
// The arguments fit one command line (32,767 characters) with the program's
// path, the system folder's msiexec or cmd and the installer's own arguments.
inline constexpr size_t kMaxLaunchArguments = 8191;

// The private folder's name inside the temporary folder: "sfx-" and 16
// random hexadecimal digits, always this long. A carried file's path there
// is the temporary folder, "\", this name, "\" and the file's name.
inline constexpr char kPrivateFolderPrefix[] = "sfx-";
inline constexpr size_t kPrivateFolderNameLength = 20;

enum LaunchFlag : uint16_t {
  kLaunchPrivate = 0x0001,   // extract into a new private folder
  kLaunchPassArgs = 0x0002,  // append the installer's own arguments
  kLaunchWait = 0x0004,      // wait for the program; its exit code is the installer's
  kLaunchCleanup = 0x0008,   // remove what this run created once the program ended
  kLaunchSilent = 0x0010,    // no window, no box; failures go to the log
  kLaunchAdmin = 0x0020,     // the installer asks for administrator rights
};
inline constexpr uint16_t kLaunchFlagsKnown = 0x003F;

// How a program is started, by its extension (case does not count).
enum class StartKind {
  Program,  // .exe: CreateProcess
  Msi,      // .msi: msiexec.exe /i from the system folder
  Batch,    // .cmd, .bat: cmd.exe /c from the system folder
  Shell,    // anything else: the shell's "open" verb
};
StartKind StartKindOf(const std::string& program);

struct LaunchRecord {
  uint16_t flags = 0;
  std::string program = kDefaultProgram;
  std::string arguments;

  bool Has(LaunchFlag flag) const { return (flags & flag) != 0; }
  // True when the record says nothing but the default: pack writes none then.
  bool IsDefault() const { return flags == 0 && program == kDefaultProgram && arguments.empty(); }

  std::vector<uint8_t> Bytes() const;
  // Fails with EReadError "The launch record is damaged" on anything but a
  // whole record of version 1, as described above, whose checksum matches.
  static LaunchRecord Parse(const uint8_t* data, size_t size);
  // This program's record (the resource), or none. Fails as Parse does.
  static std::optional<LaunchRecord> ForThisProgram();
};

// The arguments of a command line after its program name, as Windows splits
// the name off (CommandLineToArgvW's rule for the first argument: up to the
// next quotation mark when it starts with one, else up to the first space
// or tab), with the blanks after it dropped.
std::string ArgumentsAfterProgramName(const std::string& commandLine);

}  // namespace sfx
