// What the tool does differently on each system, behind one interface:
// system_host.cpp (POSIX) or system_win32.cpp (the C runtime of mingw-w64),
// the one chosen by the build, as the entries main_host.cpp and
// wmain_win32.cpp are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace sfx::sys {

// ---------------------------------------------------------------- C streams

// Standard input or output switched to binary mode (no line ends changed).
void SetBinary(std::FILE* file);
// fseek and ftell with 64-bit positions.
int SeekFile(std::FILE* file, int64_t offset, int origin);
int64_t TellFile(std::FILE* file);
// Whether standard error is a terminal, for a progress line.
bool StderrIsTerminal();

// ---------------------------------------------------------------- files

// What one call to the system tells of a file where it can (the host's
// stat), so that thousands of files are looked at in few calls.
struct FileFacts {
  bool regular = false;
  uint64_t size = 0;
  uint64_t device = 0, inode = 0;
  bool SameAs(const FileFacts& other) const { return device == other.device && inode == other.inode; }
};
// False where it cannot be told in one call (the portable calls must ask).
bool Facts(const std::string& path, FileFacts* facts);

// Whether path is a pipe the shell hands over (/dev/fd/N of <(...), a link
// to an unnamed pipe), which always has a writer at its other end, unlike a
// FIFO of the file system, which may have none and would block a reader.
bool IsHandedOverPipe(const std::string& path);

// One file read in pieces at their places, from several threads each with
// its own: on the host with pread, past the C library's streams (their
// opening takes a lock that all threads share, and their seeks ask the
// system each time), elsewhere through a C stream.
class PieceFile {
 public:
  PieceFile();
  ~PieceFile();
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;
  // Exception "cannot open PATH: reason".
  void Open(const std::string& path);
  void Close();
  // True when all n bytes at `at` were read.
  bool ReadAt(int64_t at, uint8_t* into, size_t n);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace sfx::sys
