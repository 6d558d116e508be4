// The OS seam on Linux: POSIX files, resources registered in memory, and a
// headless window system with a virtual clock, for the host tool and tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

#include "platform/host/host.h"
#include "platform/os.h"

namespace sfx::os {
namespace {

// Everything the window system knows of one window. The struct's own address serves as its handle.
// A window starts hidden but invalid, so its first paint is pending and falls due once it is
// shown.
struct HostWindow {
  WindowKind kind;
  WindowHandle parent;
  Rect bounds;
  std::string text;
  bool visible = false;
  bool enabled = true;
  bool stayOnTop = false;
  bool invalid = true;
  // Not owned. When null, a timer event is only recorded and a close request destroys the window
  // without asking.
  WindowClient* client = nullptr;
};

// A timer is identified by its window and id together. The due field is an absolute time on the
// virtual clock, not a remaining delay.
struct HostTimer {
  WindowHandle window;
  unsigned id;
  unsigned interval;
  uint64_t due;
};

enum class Posted { Quit, Close, EndSession };
struct PostedMessage {
  Posted what;
  WindowHandle window;
};

// What DispatchMessage delivers.
struct Taken {
  enum { None, Close, EndSession, Paint, Timer } what = None;
  WindowHandle window = nullptr;
  unsigned timerId = 0;
};

// All state of the backend sits in this one object, so host::Reset can restore every default by
// swapping in a fresh one.
struct HostState {
  std::string tempPath = "/tmp/";
  std::map<char, std::string> drives;
  std::string moduleFileName = "C:\\Install.exe";
  std::map<std::string, std::vector<uint8_t>> resources;  // upper-case names
  std::map<uint32_t, std::string> strings;                 // the string table
  // A damaged name keeps its entry in resources, which lets FindRcData tell "damaged" from "not
  // there".
  std::set<std::string> damagedResources;                  // upper-case names whose data lies outside
  bool resourcesInBounds = true;
  std::vector<uint8_t> headers;  // the image's first bytes
  int screenWidth = 1024, screenHeight = 768;
  std::function<int(const host::Event&)> boxHandler;
  std::function<void()> idleHandler;
  std::function<void(uint32_t)> exitHandler;
  int defaultAnswer = IDOK;
  uint32_t shellError = 0;
  uint32_t lastError = 0;
  std::deque<uint8_t> random;
  uint32_t processError = 0;
  uint32_t processExitCode = 0;
  bool waitFails = false;
  std::string commandLine = "Install.exe";
  std::string systemFolder = "C:\\windows\\system32";
  // Owns the windows. Each key is the address of the object it maps to, so handles stay valid
  // while the map grows or shrinks.
  std::map<WindowHandle, std::unique_ptr<HostWindow>> windows;
  std::vector<WindowHandle> order;  // creation order, for deterministic painting
  std::vector<HostTimer> timers;
  std::deque<PostedMessage> posted;
  // Kept apart from the posted queue so that GetMessage hands out all queued messages before it
  // reports the quit.
  bool quitPosted = false;
  WindowHandle active = nullptr;
  WindowHandle capture = nullptr;
  uint64_t now = 0;
  std::vector<host::Event> events;
  Taken taken;
  // An entry lives from CreateFile to CloseFile. The names are host paths, as HostPath returns
  // them.
  std::map<int, std::string> fds;  // open files, by descriptor, for sharing checks
};

// The object is never deleted, so it can still be used while static destructors run. Reset swaps
// its contents: a reference to the state itself survives that, a reference to something inside it
// does not.
HostState& S() {
  static HostState* state = new HostState();
  return *state;
}

// Handles are looked up and not dereferenced, so a null handle or that of a destroyed window gives
// null. Callers rely on this to ignore such windows.
HostWindow* W(WindowHandle handle) {
  auto it = S().windows.find(handle);
  return it == S().windows.end() ? nullptr : it->second.get();
}

// Appends an event and returns it so that the caller can fill in the remaining fields. The
// reference points into a vector: use it before anything else is recorded, since the next event
// may move the storage. The window's text is copied now, so later changes do not alter the record.
host::Event& Record(const std::string& kind, WindowHandle window) {
  host::Event e;
  e.kind = kind;
  e.handle = window;
  if (HostWindow* w = W(window)) e.window = w->text;
  e.time = S().now;
  S().events.push_back(std::move(e));
  return S().events.back();
}

std::string Upper(std::string text) {
  // The cast matters because toupper is undefined for negative values, which bytes above 127 have
  // where char is signed.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only the first text is converted, so the second must be given in upper case.
bool SameTextAscii(const std::string& a, const char* b) { return Upper(a) == b; }

// Paint recording: the canvas notes each text it draws.
class RecordingCanvas : public WindowClient::Canvas {
 public:
  void FillRect(const Rect&, Color) override {}
  // Draws nothing but still shrinks the caller's rectangle, because what is drawn next goes inside
  // the frame. With width 2, (0, 0, 100, 50) becomes (2, 2, 98, 48).
  void Frame3D(Rect& rect, Color, Color, int width) override {
    rect.left += width;
    rect.top += width;
    rect.right -= width;
    rect.bottom -= width;
  }
  void DrawText(const Rect&, const std::string& text, const FontSpec&, TextAlign) override {
    if (!texts.empty()) texts += "|";
    texts += text;
  }
  std::string texts;
};

// Climbs from a child through its parents, each of which must be visible, and stops at the first
// window that is not a child. The parent of a top-level window therefore has no say: a visible one
// counts as shown even if its owner is hidden.
bool IsShownOnScreen(WindowHandle handle) {
  for (HostWindow* w = W(handle); w; w = W(w->parent)) {
    if (!w->visible) return false;
    if (w->kind != WindowKind::Child) return true;
  }
  return false;
}

void PaintNow(WindowHandle handle) {
  HostWindow* w = W(handle);
  if (!w || !w->invalid) return;
  // Cleared before the client paints, so that an invalidation made during the paint stays set and
  // leads to another one.
  w->invalid = false;
  if (!w->client) return;
  RecordingCanvas canvas;
  w->client->Paint(canvas);
  // Looks the window up again by handle, since the client's code has run in between and w may no
  // longer be valid.
  Record("paint", handle).text = canvas.texts;
}

}  // namespace

// ---------------------------------------------------------------- files

std::string host::HostPath(const std::string& path) {
  std::string out = path;
  if (out.size() >= 2 && out[1] == ':' && std::isalpha(static_cast<unsigned char>(out[0]))) {
    auto it = S().drives.find(char(std::toupper(static_cast<unsigned char>(out[0]))));
    // With C mapped to "/tmp/c", "c:\a\b.txt" becomes "/tmp/c//a/b.txt" after the replacement
    // below; POSIX reads the doubled slash as one. A drive that is not mapped keeps its letter, so
    // "D:\x" becomes the relative path "D:/x".
    if (it != S().drives.end()) out = it->second + "/" + out.substr(2);
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The checks run before the open, because POSIX itself would allow a second open of the same file.
// Each failure leaves a Windows error code for LastError.
FileHandle CreateFile(const std::string& path, FileAccess access, FileDisposition disposition) {
  const std::string hostPath = host::HostPath(path);
  struct stat st;
  const bool exists = ::stat(hostPath.c_str(), &st) == 0;
  // A folder cannot be opened as a file, nor a read-only file (no write bits,
  // whoever runs the tests) for writing.
  if (exists && (S_ISDIR(st.st_mode) || (access != FileAccess::Read && (st.st_mode & 0222) == 0))) {
    S().lastError = 5;  // ERROR_ACCESS_DENIED
    return kInvalidFile;
  }
  // No sharing: a file that is open already cannot be opened again.
  for (const auto& [fd, name] : S().fds) {
    // The access asked for plays no part: even two readers of one file exclude each other.
    if (name == hostPath) {
      S().lastError = 32;  // ERROR_SHARING_VIOLATION
      return kInvalidFile;
    }
  }
  int flags = access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
  // Without O_CREAT a missing file makes the open fail, which is reported below as error 2 (file
  // not found).
  if (disposition == FileDisposition::CreateAlways) flags |= O_CREAT | O_TRUNC;
  int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    S().lastError = errno == ENOENT ? 2 : 5;
    return kInvalidFile;
  }
  S().fds[fd] = hostPath;
  return fd;
}

// Returns 0 both at the end of the file and on an error, so the result alone does not tell them
// apart.
int32_t ReadFile(FileHandle file, void* buffer, int32_t count) {
  ssize_t n = ::read(int(file), buffer, size_t(count));
  return n < 0 ? 0 : int32_t(n);
}

int32_t WriteFile(FileHandle file, const void* buffer, int32_t count) {
  // Like WriteFile, a short write of a full disk moves what fits and fails.
  int32_t done = 0;
  // One write may take only part of the data, so the rest is offered again until all is written or
  // nothing more goes in. If 100 bytes are asked for and the disk fills after 60, the result is
  // 60; a result below count is the sign of failure.
  while (done < count) {
    ssize_t n = ::write(int(file), static_cast<const char*>(buffer) + done, size_t(count - done));
    if (n <= 0) break;
    done += int32_t(n);
  }
  return done;
}

int64_t SeekFile(FileHandle file, int64_t offset, int origin) {
  off_t r = ::lseek(int(file), off_t(offset), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
  return r < 0 ? -1 : int64_t(r);
}

// Cuts the file at the current position, so the caller seeks to the wanted length first.
bool TruncateFile(FileHandle file) {
  off_t at = ::lseek(int(file), 0, SEEK_CUR);
  return at >= 0 && ::ftruncate(int(file), at) == 0;
}

void CloseFile(FileHandle file) {
  if (file == kInvalidFile) return;
  // Forgetting the name is what allows the path to be opened or deleted again.
  S().fds.erase(int(file));
  ::close(int(file));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(host::HostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateDirectory(const std::string& path) {
  if (::mkdir(host::HostPath(path).c_str(), 0777) == 0) return true;
  S().lastError = errno == EEXIST ? 183 : errno == ENOENT ? 3 : 5;  // ALREADY_EXISTS, PATH_NOT_FOUND, ACCESS_DENIED
  return false;
}

// Only a regular, writable file that this backend does not hold open is removed. A refusal does
// not change LastError.
bool DeleteFile(const std::string& path) {
  const std::string hostPath = host::HostPath(path);
  for (const auto& [fd, name] : S().fds)
    if (name == hostPath) return false;  // held open: Windows refuses
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A read-only file cannot be deleted on Windows; mirror that with the write bits.
  if ((st.st_mode & 0222) == 0) return false;
  return ::unlink(hostPath.c_str()) == 0;
}

// Follows the Windows convention: the length without the terminator on success, the size needed
// with it when the buffer is too small. For "/tmp/" a size of 6 returns 5, while a size of 5
// returns 6 and leaves the buffer untouched.
uint32_t GetTempPath(uint32_t size, char* buffer) {
  const std::string& path = S().tempPath;
  if (path.empty()) return 0;
  if (path.size() + 1 > size) return uint32_t(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return uint32_t(path.size());
}

bool SetEnvironmentVariable(const std::string& name, const std::string& value) {
  // Keeps GetTempPath in step with the variable, as the state holds its own copy of the path.
  if (SameTextAscii(name, "TMP")) S().tempPath = value;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string ModuleFileName() { return S().moduleFileName; }

bool LoadString(uint32_t id, std::string* text) {
  auto it = S().strings.find(id);
  // An empty string counts as missing, and the caller's text is then left as it was.
  if (it == S().strings.end() || it->second.empty()) return false;
  *text = it->second;
  return true;
}

// The pointer handed out refers to the registered bytes themselves. It holds until that resource
// is registered again or removed, or the state is reset.
bool FindRcData(const std::string& name, const uint8_t** data, uint32_t* size, bool* damaged) {
  if (damaged) *damaged = false;
  auto it = S().resources.find(Upper(name));
  if (it == S().resources.end()) return false;
  if (S().damagedResources.count(Upper(name))) {
    if (damaged) *damaged = true;
    return false;
  }
  *data = it->second.data();
  *size = uint32_t(it->second.size());
  return true;
}

bool OwnResourcesInBounds() { return S().resourcesInBounds && S().damagedResources.empty(); }

bool ModuleHeaderBytes(uint32_t offset, uint32_t count, uint8_t* out) {
  const std::vector<uint8_t>& headers = S().headers;
  // Compares by subtraction because offset + count could wrap in 32 bits. With 64 bytes held,
  // offset 60 and count 8 fail, since only 4 remain.
  if (offset > headers.size() || count > headers.size() - offset) return false;
  std::copy_n(headers.begin() + offset, count, out);
  return true;
}

std::string ErrorText(uint32_t code) {
  switch (code) {
    case 2: return "The system cannot find the file specified";
    case 5: return "Access is denied";
    case 32: return "The process cannot access the file because it is being used by another process";
    case 193: return "%1 is not a valid Win32 application";
    default: return "Error " + std::to_string(code);
  }
}

// ---------------------------------------------------------------- process

void PostQuitMessage(int) {
  Record("quit", nullptr);
  // Only sets a flag; the loop ends when a later GetMessage finds no posted message left and
  // returns false.
  S().quitPosted = true;
}

void ExitProcess(uint32_t code) {
  // _Exit below neither flushes C streams nor runs destructors, so pending output is written here,
  // and once more after the handler in case it printed something.
  std::fflush(nullptr);
  if (S().exitHandler) S().exitHandler(code);
  std::fflush(nullptr);
  std::_Exit(int(code));
}

uintptr_t CodeBase() { return 0; }

void RestrictDllSearch() {}

// ---------------------------------------------------------------- windows

WindowHandle CreateWindow(const WindowCreate& create) {
  auto window = std::make_unique<HostWindow>();
  window->kind = create.kind;
  window->parent = create.parent;
  window->bounds = create.bounds;
  window->text = create.text;
  window->stayOnTop = create.stayOnTop;
  window->client = create.client;
  // Taken before the move, which empties the pointer but leaves the object at the same address.
  WindowHandle handle = window.get();
  S().windows[handle] = std::move(window);
  S().order.push_back(handle);
  // Recorded once the window is in the map, as Record reads the text from there.
  Record("create", handle);
  return handle;
}

void DestroyWindow(WindowHandle window) {
  if (!W(window)) return;
  // Children go first, as Windows destroys them with their parent.
  std::vector<WindowHandle> children;
  // The children are gathered first because each recursive call removes entries from the order
  // list, which must not happen during a walk over it.
  for (WindowHandle h : S().order)
    if (W(h) && W(h)->parent == window) children.push_back(h);
  for (WindowHandle child : children) DestroyWindow(child);
  // Comes before the erase so that the event still carries the window's text.
  Record("destroy", window);
  // GetMessage would otherwise go on picking timers of a window that is gone.
  std::erase_if(S().timers, [&](const HostTimer& t) { return t.window == window; });
  std::erase(S().order, window);
  if (S().active == window) S().active = nullptr;
  S().windows.erase(window);
}

void SetWindowText(WindowHandle window, const std::string& text) {
  if (HostWindow* w = W(window)) {
    w->text = text;
    Record("text", window);
  }
}

// Records no event of its own; the change shows up in the record as a later paint.
void SetWindowBounds(WindowHandle window, const Rect& bounds) {
  if (HostWindow* w = W(window)) {
    w->bounds = bounds;
    w->invalid = true;
  }
}

void ShowWindow(WindowHandle window, bool visible) {
  HostWindow* w = W(window);
  // Repeating the present state records nothing, so each "show" or "hide" event stands for a real
  // change.
  if (!w || w->visible == visible) return;
  w->visible = visible;
  Record(visible ? "show" : "hide", window);
  if (visible) {
    w->invalid = true;
    if (w->kind != WindowKind::Child) S().active = window;
    // Direct children are painted again too, as their surface appears along with the parent's.
    for (auto& [h, other] : S().windows)
      if (other->parent == window) other->invalid = true;
  }
}

bool IsWindowVisible(WindowHandle window) { return IsShownOnScreen(window); }

void InvalidateWindow(WindowHandle window) {
  if (HostWindow* w = W(window)) {
    w->invalid = true;
    // Recorded even if the window was invalid already, so the events count the calls rather than
    // the changes.
    Record("invalidate", window);
  }
}

void UpdateWindow(WindowHandle window) {
  Record("update", window);
  // Paints at once, without going through the message loop, but only a window that is on screen
  // and invalid. The "update" event is recorded either way.
  if (IsShownOnScreen(window)) PaintNow(window);
}

void EnableWindow(WindowHandle window, bool enabled) {
  if (HostWindow* w = W(window)) {
    if (w->enabled == enabled) return;
    w->enabled = enabled;
    Record(enabled ? "enable" : "disable", window);
  }
}

bool IsWindowEnabled(WindowHandle window) {
  HostWindow* w = W(window);
  return w && w->enabled;
}

WindowHandle GetActiveWindow() { return S().active; }

void SetActiveWindow(WindowHandle window) {
  if (!W(window)) return;
  S().active = window;
  Record("activate", window);
}

WindowHandle GetCapture() { return S().capture; }
void CancelCapture(WindowHandle window) {
  if (window != S().capture) return;
  S().capture = nullptr;
  Record("capture-cancel", window);
}

int ScreenWidth() { return S().screenWidth; }
int ScreenHeight() { return S().screenHeight; }

bool SetTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
  if (!W(window)) return false;
  // Setting a timer again replaces it, which records a "timer-kill" before the "timer-set". Set at
  // clock 1000 with 250 milliseconds, it is due at 1250.
  KillTimer(window, id);
  S().timers.push_back({window, id, milliseconds, S().now + milliseconds});
  Record("timer-set", window).flags = milliseconds;
  return true;
}

void KillTimer(WindowHandle window, unsigned id) {
  auto before = S().timers.size();
  std::erase_if(S().timers, [&](const HostTimer& t) { return t.window == window && t.id == id; });
  // Killing a timer that does not exist leaves no event.
  if (S().timers.size() != before) Record("timer-kill", window);
}

// Message order as Windows gives it: posted messages first, then paints of
// windows on screen, then the timer that is due next.
bool GetMessage() {
  // Each pass looks for one piece of work in order of rank and notes it in taken for
  // DispatchMessage. Time moves only when the ranks above timers are empty, so no timer fires
  // while a paint is waiting.
  for (;;) {
    S().taken = Taken{};
    if (!S().posted.empty()) {
      PostedMessage m = S().posted.front();
      S().posted.pop_front();
      S().taken.what = m.what == Posted::Close ? Taken::Close : Taken::EndSession;
      S().taken.window = m.window;
      return true;
    }
    if (S().quitPosted) {
      // Cleared so that a later message loop can run.
      S().quitPosted = false;
      return false;
    }
    for (WindowHandle h : S().order) {
      HostWindow* w = W(h);
      // A window without a client has nothing to draw, so it is passed over here and cannot hold
      // the timers back.
      if (w->invalid && w->client && IsShownOnScreen(h)) {
        S().taken.what = Taken::Paint;
        S().taken.window = h;
        return true;
      }
    }
    if (!S().timers.empty()) {
      auto next = std::min_element(S().timers.begin(), S().timers.end(),
                                   [](const HostTimer& a, const HostTimer& b) { return a.due < b.due; });
      // Jumps the clock to the due time instead of waiting. Timers of 100 and 250 milliseconds set
      // at 0 fire at 100, 200, 250 and 300. When two are due together, the one earlier in the list
      // goes first.
      S().now = std::max(S().now, next->due);
      next->due = S().now + next->interval;
      S().taken.what = Taken::Timer;
      S().taken.window = next->window;
      S().taken.timerId = next->id;
      return true;
    }
    if (!S().idleHandler) throw std::logic_error("host message loop: nothing left to wait for");
    // The search then starts over, so the handler has to post something, set a timer, quit or
    // throw; otherwise the loop calls it without end.
    S().idleHandler();
  }
}

void DispatchMessage() {
  // A copy, because a handler called below may run a message loop of its own, which overwrites the
  // shared one.
  Taken t = S().taken;
  HostWindow* w = W(t.window);
  // The window may have been destroyed after its message was posted; such a message is dropped.
  if (!w) return;
  switch (t.what) {
    case Taken::Paint:
      PaintNow(t.window);
      break;
    case Taken::Timer:
      Record("timer", t.window);
      if (w->client) w->client->TimerFired(t.timerId);
      break;
    case Taken::Close:
      Record("message", t.window).text = "WM_CLOSE";
      // The client can refuse by returning false, and the window then stays. After the call w may
      // be stale, so only the handle is used.
      if (!w->client || w->client->CloseRequested()) DestroyWindow(t.window);
      break;
    case Taken::EndSession:
      Record("message", t.window).text = "WM_ENDSESSION";
      // The client is only told; the window is not destroyed here.
      if (w->client) w->client->SessionEnding();
      break;
    case Taken::None:
      break;
  }
}

int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t flags) {
  host::Event& e = Record("messagebox", owner);
  e.text = text;
  e.caption = caption;
  e.flags = flags;
  // The paints below record events and may move the one e refers to, so the handler gets this
  // copy.
  host::Event copy = e;
  // While a box is up its own message loop paints what is pending.
  for (WindowHandle h : std::vector<WindowHandle>(S().order))
    if (W(h) && IsShownOnScreen(h)) PaintNow(h);
  int answer = S().defaultAnswer;
  // A handler's result replaces the default answer entirely, even when it is 0.
  if (S().boxHandler) answer = S().boxHandler(copy);
  return answer;
}

intptr_t ShellExecute(WindowHandle owner, const std::string& verb, const std::string& file,
                      const std::string& parameters, const std::string& directory, int show, uint32_t* error) {
  host::Event& e = Record("shell", owner);
  e.args = {verb, file, parameters, directory, std::to_string(show)};
  if (S().shellError) {
    S().lastError = S().shellError;
    if (error) *error = S().shellError;
    // ShellExecute reports success by a value above 32, so larger error codes are folded into 31:
    // code 2 returns 2, while 1223 returns 31 and is passed in full through error.
    return intptr_t(S().shellError <= 32 ? S().shellError : 31);
  }
  return 42;
}

// ---------------------------------------------------------------- folders and programs

bool CreatePrivateDirectory(const std::string& path, bool adminOnly) {
  // Recorded before the attempt, so folders that could not be made appear as well.
  host::Event& e = Record("mkdir", nullptr);
  e.args = {path, adminOnly ? "admin" : "user"};
  // The folder is open to its owner alone in both cases; adminOnly changes only the record.
  if (::mkdir(host::HostPath(path).c_str(), 0700) == 0) return true;
  S().lastError = errno == EEXIST ? kErrorAlreadyExists : errno == ENOENT ? 3 : 5;
  return false;
}

bool RemoveDirectory(const std::string& path) {
  Record("rmdir", nullptr).args = {path};
  if (::rmdir(host::HostPath(path).c_str()) == 0) return true;
  S().lastError = errno == ENOENT ? 2 : 145;  // ERROR_DIR_NOT_EMPTY
  return false;
}

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < size; ++i) {
    // Queued bytes are used up first, which makes results predictable in tests. With two queued
    // and four asked for, the first two come from the queue and the others from the random device.
    if (!S().random.empty()) {
      out[i] = S().random.front();
      S().random.pop_front();
    } else {
      static std::random_device device;
      out[i] = uint8_t(device());
    }
  }
  return true;
}

std::string SystemFolder() { return S().systemFolder; }
std::string CommandLine() { return S().commandLine; }

ProcessHandle CreateProcess(const std::string& application, const std::string& commandLine,
                            const std::string& directory) {
  // Nothing is started: the call is recorded and, unless an error is set, a made-up non-zero
  // handle returned. Zero means failure.
  Record("process", nullptr).args = {application, commandLine, directory};
  if (S().processError) {
    S().lastError = S().processError;
    return 0;
  }
  return 4242;
}

bool ShellExecuteEx(const std::string& verb, const std::string& file, const std::string& parameters,
                    const std::string& directory, int show, ProcessHandle* process, uint32_t* error) {
  Record("shellex", nullptr).args = {verb, file, parameters, directory, std::to_string(show)};
  *process = 0;
  if (S().shellError) {
    *error = S().shellError;
    // The code goes to the caller through error alone; LastError keeps its value, unlike in
    // ShellExecute.
    return false;
  }
  *process = 4343;
  return true;
}

bool WaitForProcess(ProcessHandle process, uint32_t* exitCode) {
  Record("wait", nullptr).args = {std::to_string(process)};
  // The wait ends at once in either case. On failure exitCode is not written.
  if (S().waitFails) return false;
  *exitCode = S().processExitCode;
  return true;
}

void CloseProcess(ProcessHandle process) {
  // Zero, the handle of a failed start, is ignored and leaves no event.
  if (process) Record("close-process", nullptr).args = {std::to_string(process)};
}

void ShowMessage(const std::string& text, const std::string& title) {
  host::Event& e = Record("message", nullptr);
  e.text = text;
  e.caption = title;
  std::fprintf(stderr, "%s\n", text.c_str());
}

uint32_t LastError() { return S().lastError; }

std::string CharLower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// ---------------------------------------------------------------- controls

namespace host {

void Reset() {
  // Closed here because the list of open descriptors is about to be dropped.
  for (auto& [fd, name] : S().fds) ::close(fd);
  HostState* fresh = new HostState();
  // The old contents are destroyed only after the swap, so anything that runs during their
  // destruction already sees the fresh state. Window handles from before are unknown from here on.
  std::swap(S(), *fresh);
  delete fresh;
}

void SetTempPath(const std::string& path) { S().tempPath = path; }
void MapDrive(char letter, const std::string& folder) {
  // Stored in upper case, the form HostPath looks up, so the case of the letter is irrelevant.
  S().drives[char(std::toupper(static_cast<unsigned char>(letter)))] = folder;
}
void SetModuleFileName(const std::string& path) { S().moduleFileName = path; }
void RegisterResource(const std::string& name, std::vector<uint8_t> bytes) {
  S().resources[Upper(name)] = std::move(bytes);
}
void RemoveResource(const std::string& name) { S().resources.erase(Upper(name)); }
void DamageResource(const std::string& name) { S().damagedResources.insert(Upper(name)); }
void DamageResourceTree() { S().resourcesInBounds = false; }
void SetModuleHeaders(std::vector<uint8_t> bytes) { S().headers = std::move(bytes); }
void RegisterString(uint32_t id, std::string text) { S().strings[id] = std::move(text); }
void SetScreenSize(int width, int height) {
  S().screenWidth = width;
  S().screenHeight = height;
}
void OnMessageBox(std::function<int(const Event&)> handler) { S().boxHandler = std::move(handler); }
void SetDefaultMessageBoxAnswer(int answer) { S().defaultAnswer = answer; }
void SetShellExecuteError(uint32_t code) { S().shellError = code; }
void QueueRandomBytes(const std::vector<uint8_t>& bytes) {
  // Appends, so several calls queue up in order.
  S().random.insert(S().random.end(), bytes.begin(), bytes.end());
}
void SetCommandLine(const std::string& line) { S().commandLine = line; }
void SetCreateProcessError(uint32_t code) { S().processError = code; }
void SetProcessExitCode(uint32_t code) { S().processExitCode = code; }
void SetWaitFails(bool fails) { S().waitFails = fails; }
void SetCapture(WindowHandle window) { S().capture = window; }
// The window is not checked here but on delivery, when an unknown one is skipped.
void PostClose(WindowHandle window) { S().posted.push_back({Posted::Close, window}); }
void PostEndSession(WindowHandle window) { S().posted.push_back({Posted::EndSession, window}); }
void OnIdle(std::function<void()> handler) { S().idleHandler = std::move(handler); }
// This is the live record: recording more events may invalidate references and iterators into it.
// EventsOf returns copies, which stay valid.
const std::vector<Event>& Events() { return S().events; }
void ClearEvents() { S().events.clear(); }
std::vector<Event> EventsOf(const std::string& kind) {
  std::vector<Event> out;
  for (const Event& e : S().events)
    if (e.kind == kind) out.push_back(e);
  return out;
}
std::vector<WindowHandle> Windows() { return S().order; }
WindowState StateOf(WindowHandle window) {
  HostWindow* w = W(window);
  // An unknown window gives a zeroed state, with no text and all flags false.
  if (!w) return WindowState{};
  return {w->kind, w->parent, w->bounds, w->text, w->visible, w->enabled, w->stayOnTop, w->invalid};
}
uint64_t Now() { return S().now; }
void OnExitProcess(std::function<void(uint32_t)> handler) { S().exitHandler = std::move(handler); }

}  // namespace host
}  // namespace sfx::os
