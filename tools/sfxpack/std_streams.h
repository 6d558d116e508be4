// TStream over the C library's FILE: standard input and output, and files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os.h"
#include "platform/streams.h"

namespace sfx {

// sfxpack's names are UTF-8 on every system (sfxpack.exe takes its
// arguments so, see wmain_win32.cpp): a name as a path, and a path as a name.
std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);

// The one rule for every file the tool reads (an installer, a stub, an
// icon, a texts file, a resource's data, a stream to expand, a carried
// file): a plain file, looked at before it is opened, since opening a FIFO
// waits for a writer. Anything else fails with one line, Exception "PATH is
// a folder|a FIFO|a socket|a device|not a plain file: HINT". A pipe the
// shell hands over (<(...)) passes: it has a writer. A path that is missing
// or cannot be looked at passes: opening it says why. Standard input is
// read only where a command is given "-", which is not a path.
// A carried file must be a file of its own (its size is known before it is
// read): there, a pipe is refused too (handedOverPipes false).
void CheckPlainInput(const std::string& path, const std::string& hint = "give a plain file",
                     bool handedOverPipes = true);

// Read and Write move what the C library moves (a file delivers full pieces
// until its end; so does a pipe, since fread waits for the whole count). A
// failed transfer is remembered with the system's reason. Seek works where
// the file allows it and returns -1 elsewhere (pipes, terminals).
class TStdioStream : public TStream {
 public:
  // Standard input or output, switched to binary mode, never closed here.
  static std::unique_ptr<TStdioStream> StandardInput();
  static std::unique_ptr<TStdioStream> StandardOutput();
  // A stream over file, which stays the caller's (Finish flushes it).
  static std::unique_ptr<TStdioStream> Over(std::FILE* file, const std::string& name);
  // An existing file for reading; Exception "cannot open PATH: reason".
  static std::unique_ptr<TStdioStream> OpenRead(const std::string& path);
  // A new or truncated file for writing; Exception "cannot create NAME: reason"
  // where NAME is `shownName` (the file the user asked for).
  static std::unique_ptr<TStdioStream> Create(const std::string& path, const std::string& shownName);

  ~TStdioStream() override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  // Flushes, and closes a file this stream opened; Exception "cannot write
  // NAME: reason" when that fails or an earlier write did.
  void Finish();

  bool Failed() const { return !reason_.empty(); }
  // The system's text for the first failed transfer ("" when none failed).
  const std::string& Reason() const { return reason_; }
  // The path, or "standard input" / "standard output".
  const std::string& Name() const { return name_; }

 private:
  TStdioStream(std::FILE* file, std::string name, bool owned);
  void NoteFailure();

  std::FILE* file_;
  std::string name_;
  bool owned_;
  std::string reason_;
};

// Where a command's output goes. "-" is standard output; a device or pipe
// named by path is written as it stands; any other file appears under its
// name only once it is complete: it is written as a part file (os.h:
// unnamed where the system allows, else NAME.sfxpack-part, removed however
// the tool is stopped where the system can), put in its place by Commit in
// one step, and removed when abandoned.
class TOutputFile {
 public:
  explicit TOutputFile(const std::string& path);
  // True when path is written as a part file and renamed (not "-", a device or a pipe).
  static bool UsesPartFile(const std::string& path);
  ~TOutputFile();
  TStdioStream& Stream() { return *stream_; }
  const std::string& Name() const { return stream_->Name(); }
  bool Seekable() { return stream_->Position() >= 0; }
  // Finishes the stream and puts the file in place; Exception naming the file.
  void Commit();

 private:
  std::string path_;
  os::PartFile part_;
  std::unique_ptr<TStdioStream> stream_;
};

}  // namespace sfx
