// TStdioStream: the framework's stream interface over FILE, with 64-bit positions.
#include "tools/sfxpack/std_streams.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/exceptions.h"
#include "platform/os.h"
#include "tools/sfxpack/system.h"

namespace sfx {

// Going through u8string makes the path constructor read the bytes as UTF-8; on Windows a plain
// char string would be taken in the system's narrow encoding.
std::filesystem::path PathOf(const std::string& name) { return std::u8string(name.begin(), name.end()); }

std::string NameOf(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

void CheckPlainInput(const std::string& path, const std::string& hint, bool handedOverPipes) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(PathOf(path), error);
  const char* what = nullptr;
  switch (status.type()) {
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:  // the open says why
      return;
    case fs::file_type::directory:
      what = "a folder";
      break;
    case fs::file_type::fifo:
      if (handedOverPipes && sys::IsHandedOverPipe(path)) return;  // <(...): read until it ends
      what = "a FIFO";
      break;
    case fs::file_type::socket:
      what = "a socket";
      break;
    case fs::file_type::block:
    case fs::file_type::character:
      what = "a device";
      break;
    default:
      what = "not a plain file";
  }
  throw Exception(path + " is " + what + ": " + hint);
}

TStdioStream::TStdioStream(std::FILE* file, std::string name, bool owned)
    : file_(file), name_(std::move(name)), owned_(owned) {}

std::unique_ptr<TStdioStream> TStdioStream::StandardInput() {
  sys::SetBinary(stdin);
  return std::unique_ptr<TStdioStream>(new TStdioStream(stdin, "standard input", false));
}

std::unique_ptr<TStdioStream> TStdioStream::StandardOutput() {
  sys::SetBinary(stdout);
  return std::unique_ptr<TStdioStream>(new TStdioStream(stdout, "standard output", false));
}

std::unique_ptr<TStdioStream> TStdioStream::Over(std::FILE* file, const std::string& name) {
  return std::unique_ptr<TStdioStream>(new TStdioStream(file, name, false));
}

std::unique_ptr<TStdioStream> TStdioStream::OpenRead(const std::string& path) {
  CheckPlainInput(path);
  std::FILE* file = os::OpenCFile(path, "rb");
  if (file == nullptr) throw Exception("cannot open " + path + ": " + std::strerror(errno));
  return std::unique_ptr<TStdioStream>(new TStdioStream(file, path, true));
}

std::unique_ptr<TStdioStream> TStdioStream::Create(const std::string& path, const std::string& shownName) {
  std::FILE* file = os::OpenCFile(path, "wb");
  if (file == nullptr) throw Exception("cannot create " + shownName + ": " + std::strerror(errno));
  return std::unique_ptr<TStdioStream>(new TStdioStream(file, shownName, true));
}

TStdioStream::~TStdioStream() {
  if (owned_ && file_ != nullptr) std::fclose(file_);
}

void TStdioStream::NoteFailure() {
  // Only the first reason is kept. Failed() tests this text for emptiness, so a failure that
  // leaves errno at 0 still needs some wording.
  if (reason_.empty()) reason_ = errno != 0 ? std::strerror(errno) : "input/output error";
}

int32_t TStdioStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || file_ == nullptr) return 0;
  // Cleared so that NoteFailure cannot pick up a value left by an earlier, unrelated call.
  errno = 0;
  const size_t n = std::fread(buffer, 1, size_t(count), file_);
  // A short count is normal at the end of a file; ferror tells a real error from that.
  if (n < size_t(count) && std::ferror(file_)) NoteFailure();
  return int32_t(n);
}

int32_t TStdioStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || file_ == nullptr) return 0;
  errno = 0;
  const size_t n = std::fwrite(buffer, 1, size_t(count), file_);
  if (n < size_t(count)) NoteFailure();
  return int32_t(n);
}

int64_t TStdioStream::Seek(int64_t offset, SeekOrigin origin) {
  if (file_ == nullptr) return -1;
  const int whence = origin == SeekOrigin::Beginning ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  if (sys::SeekFile(file_, offset, whence) != 0) return -1;
  return sys::TellFile(file_);
}

void TStdioStream::Finish() {
  errno = 0;
  // Buffered bytes may reach the system only now, so a full disk can first show up in this flush
  // or in the close.
  if (std::fflush(file_) != 0) NoteFailure();
  if (owned_) {
    if (std::fclose(file_) != 0) NoteFailure();
    // Cleared even when fclose fails, since the FILE is gone either way and the destructor must
    // not close it again.
    file_ = nullptr;
  }
  if (Failed()) throw Exception("cannot write " + name_ + ": " + reason_);
}

bool TOutputFile::UsesPartFile(const std::string& path) {
  if (path == "-") return false;
  std::error_code error;
  const auto status = std::filesystem::status(PathOf(path), error);
  // A status error also selects the part file; only something known to exist and not be a regular
  // file is written in place.
  return error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

TOutputFile::TOutputFile(const std::string& path) : path_(path) {
  if (path == "-") {
    stream_ = TStdioStream::StandardOutput();
  } else if (!UsesPartFile(path)) {
    stream_ = TStdioStream::Create(path, path);
  } else {
    std::string reason;
    if (!os::CreatePartFile(path, &part_, &reason)) throw Exception("cannot create " + path + ": " + reason);
    stream_ = TStdioStream::Over(part_.file, path);
  }
}

TOutputFile::~TOutputFile() {
  stream_.reset();
  os::AbandonPartFile(&part_);
}

void TOutputFile::Commit() {
  stream_->Finish();
  stream_.reset();
  if (!part_.file) return;
  // It replaces the old file in one step: there is always one of the two.
  std::string reason;
  if (!os::CommitPartFile(&part_, &reason)) throw Exception("cannot create " + path_ + ": " + reason);
}

}  // namespace sfx
