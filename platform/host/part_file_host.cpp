// Part files on Linux: unnamed (O_TMPFILE) until linked into place, or named
// and removed by the signals that stop a tool.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os.h"

namespace sfx::os {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kSignals)];
bool installed[std::size(kSignals)];

// The name a signal handler removes, while the part file has one: fixed
// storage, since the handler may use nothing but calls that are safe there.
char guarded[4096];
volatile sig_atomic_t guarding = 0;
bool armed = false;  // the handlers are in place

void RemoveAndStop(int signal) {
  if (guarding) ::unlink(guarded);
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered when this handler returns: the process ends as it would have
}

// From here on SIGINT, SIGTERM and SIGHUP remove path before they end the
// process; a signal ignored before (nohup) stays ignored.
void Guard(const std::string& path) {
  if (armed || path.size() >= sizeof guarded) return;  // too long to keep: not guarded
  std::memcpy(guarded, path.c_str(), path.size() + 1);
  guarding = 1;
  armed = true;
  struct sigaction action {};
  action.sa_handler = RemoveAndStop;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction old {};
    ::sigaction(kSignals[i], nullptr, &old);
    installed[i] = old.sa_handler != SIG_IGN;
    if (installed[i]) ::sigaction(kSignals[i], &action, &previous[i]);
  }
}

void Unguard() {
  if (!armed) return;
  armed = false;
  guarding = 0;
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
}

std::string NamedPart(const PartFile& part) { return part.target + ".sfxpack-part"; }

std::string Folder(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

}  // namespace

bool CreatePartFile(const std::string& target, PartFile* part, std::string* reason) {
  *part = PartFile{};
  part->target = target;
  const int unnamed = ::open(Folder(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    part->system = unnamed;
    part->file = ::fdopen(unnamed, "wb");
    if (part->file) return true;
    *reason = std::strerror(errno);
    ::close(unnamed);
    return false;
  }
  // A file system without unnamed files: a named one, guarded before it exists.
  part->named = true;
  Guard(NamedPart(*part));
  part->file = std::fopen(NamedPart(*part).c_str(), "wb");
  if (part->file) {
    part->system = ::fileno(part->file);
    return true;
  }
  *reason = std::strerror(errno);
  Unguard();
  return false;
}

bool CommitPartFile(PartFile* part, std::string* reason) {
  const std::string named = NamedPart(*part);
  bool done = true;
  if (!part->named) {
    // Linked under the part's name, then renamed over the target: linkat
    // cannot replace a file. Guarded for that moment.
    Guard(named);
    ::unlink(named.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(part->system);
    done = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
           ::linkat(int(part->system), "", AT_FDCWD, named.c_str(), AT_EMPTY_PATH) == 0;
    if (!done) *reason = std::strerror(errno);
  }
  if (done && std::rename(named.c_str(), part->target.c_str()) != 0) {
    *reason = std::strerror(errno);
    done = false;
  }
  if (!done) ::unlink(named.c_str());
  Unguard();
  std::fclose(part->file);
  *part = PartFile{};
  return done;
}

void AbandonPartFile(PartFile* part) {
  if (!part->file) return;
  std::fclose(part->file);
  if (part->named) ::unlink(NamedPart(*part).c_str());
  Unguard();
  *part = PartFile{};
}

}  // namespace sfx::os
