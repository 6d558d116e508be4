// The tool on POSIX systems (see system.h).
#include "tools/sfxpack/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/exceptions.h"

namespace sfx::sys {

void SetBinary(std::FILE*) {}

int SeekFile(std::FILE* file, int64_t offset, int origin) { return fseeko(file, off_t(offset), origin); }

int64_t TellFile(std::FILE* file) { return int64_t(ftello(file)); }

bool StderrIsTerminal() { return ::isatty(2); }

bool Facts(const std::string& path, FileFacts* facts) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  *facts = {S_ISREG(status.st_mode), uint64_t(status.st_size), uint64_t(status.st_dev), uint64_t(status.st_ino)};
  return true;
}

bool IsHandedOverPipe(const std::string& path) {
  char target[64];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  return length > 0 && std::string_view(target, size_t(length)).starts_with("pipe:[");
}

struct PieceFile::Handle {
  int fd = -1;
};

PieceFile::PieceFile() : handle_(new Handle) {}

PieceFile::~PieceFile() { Close(); }

void PieceFile::Open(const std::string& path) {
  Close();
  handle_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle_->fd < 0) throw Exception("cannot open " + path + ": " + std::strerror(errno));
}

void PieceFile::Close() {
  if (handle_->fd >= 0) ::close(handle_->fd);
  handle_->fd = -1;
}

bool PieceFile::ReadAt(int64_t at, uint8_t* into, size_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(handle_->fd, into, n, off_t(at));
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    into += got;
    at += got;
    n -= size_t(got);
  }
  return true;
}

}  // namespace sfx::sys
