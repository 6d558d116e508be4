// The OS seam on Windows: each function is the Win32 call it is named after,
// written with its ANSI ("A") name. The only file that includes <windows.h>.

// The seam's declarations come first: <windows.h> turns several of their
// names (CreateFile, MessageBox, DrawText, ...) into macros for the A/W
// variants, so they are undefined again below before the definitions.
#include "platform/os.h"

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/resource_bounds.h"
#include "platform/win32/wide.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Only for the SE_ERR_ codes: ShellExecuteA itself is loaded when needed.
#include <shellapi.h>

#include "platform/win32/file_calls.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#undef CharLower
#undef CreateDirectory
#undef CreateFile
#undef CreateProcess
#undef CreateDirectory
#undef CreateWindow
#undef DeleteFile
#undef DispatchMessage
#undef DrawText
#undef GetMessage
#undef GetTempPath
#undef LoadString
#undef MessageBox
#undef SetWindowText
#undef ShellExecute
#undef ShellExecuteEx
#undef RemoveDirectory

namespace sfx::os {
namespace {

HANDLE H(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
HWND W(WindowHandle window) { return static_cast<HWND>(window); }

RECT ToRECT(const Rect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

// 0x80000000 | index names a system colour; anything else is 0x00BBGGRR.
COLORREF Resolve(Color color) {
  return color < 0 ? ::GetSysColor(int(uint32_t(color) & 0xFF)) : COLORREF(color);
}

// The runtime's number for an exception that nothing handled.
constexpr int kUnhandledExceptionError = 217;

// Ends the program with the runtime's report: the error number and the code
// address (where a framework exception was raised; the program's code base
// when that is not known). Failures while the box is up (its message loop
// goes on painting) are dropped: the first one's box ends it.
void Fatal(const void* address) {
  static bool failing = false;
  if (failing) return;
  failing = true;
  const std::string text = RuntimeErrorText(kUnhandledExceptionError, address);
  ::MessageBoxA(nullptr, text.c_str(), msg::kRuntimeErrorTitle, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  ::ExitProcess(1);
}

// The i686 runtime unwinds with DWARF tables, which cannot pass through the
// system's frames between DispatchMessageA and the window procedure. Each
// client method catches and reports its own errors; this guard only keeps an
// exception that still gets out from leaving the process in an undefined
// state. The framework must never rely on it: it ends the program.
template <typename F>
void Guard(F&& call) {
  try {
    call();
  } catch (const Exception& e) {
    Fatal(e.Address());
  } catch (...) {
    Fatal(reinterpret_cast<const void*>(CodeBase()));
  }
}

class GdiCanvas final : public WindowClient::Canvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}

  void FillRect(const Rect& rect, Color color) override {
    const RECT r = ToRECT(rect);
    HBRUSH brush = ::CreateSolidBrush(Resolve(color));
    ::FillRect(dc_, &r, brush);
    ::DeleteObject(brush);
  }

  // Each ring: the top and left lines in topLeft, then the right and bottom
  // lines in bottomRight over them, so the top-right and bottom-left corner
  // pixels are bottomRight.
  void Frame3D(Rect& rect, Color topLeft, Color bottomRight, int width) override {
    for (; width > 0; --width) {
      const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
      FillRect({l, t, r - 1, t + 1}, topLeft);
      FillRect({l, t, l + 1, b - 1}, topLeft);
      FillRect({r - 1, t, r, b}, bottomRight);
      FillRect({l, b - 1, r, b}, bottomRight);
      rect = {l + 1, t + 1, r - 1, b - 1};
    }
  }

  void DrawText(const Rect& rect, const std::string& text, const FontSpec& font, TextAlign align) override {
    HFONT handle = ::CreateFontA(font.height, 0, 0, 0, (font.style & 1) ? FW_BOLD : FW_NORMAL,
                                 (font.style & 2) != 0, (font.style & 4) != 0, (font.style & 8) != 0,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, font.name.c_str());
    HGDIOBJ old = ::SelectObject(dc_, handle);
    ::SetTextColor(dc_, Resolve(font.color));
    ::SetBkMode(dc_, TRANSPARENT);
    const UINT placement = align == TextAlign::Left ? DT_LEFT : align == TextAlign::Right ? DT_RIGHT : DT_CENTER;
    RECT r = ToRECT(rect);
    ::DrawTextA(dc_, text.data(), int(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS | placement);
    ::SelectObject(dc_, old);
    ::DeleteObject(handle);
  }

 private:
  HDC dc_;
};

WindowClient* ClientOf(HWND hwnd) {
  return reinterpret_cast<WindowClient*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // The client fills its whole face itself; erasing first would only flicker.
  if (message == WM_ERASEBKGND) return 1;
  WindowClient* client = ClientOf(hwnd);
  if (!client) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(hwnd, &paint);
      GdiCanvas canvas(dc);
      Guard([&] { client->Paint(canvas); });
      ::EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_TIMER:
      Guard([&] { client->TimerFired(unsigned(wParam)); });
      return 0;
    case WM_CLOSE: {
      bool destroy = false;
      Guard([&] { destroy = client->CloseRequested(); });
      if (!destroy) return 0;
      break;
    }
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) Guard([&] { client->SessionEnding(); });
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr char kWindowClass[] = "SfxWindow";

// The system reads the icon's bytes itself: only from a resource tree that
// lies inside the image (a damaged one is told at start-up).
HICON MainIcon() { return OwnResourcesInBounds() ? ::LoadIconA(::GetModuleHandleA(nullptr), "MAINICON") : nullptr; }

void RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hIcon = MainIcon();
    wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    wc.lpszClassName = kWindowClass;
    return ::RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

// ---------------------------------------------------------------- files

namespace win32 {
const NameCalls* nameCalls = nullptr;
}

FileHandle CreateFile(const std::string& path, FileAccess access, FileDisposition disposition) {
  if (win32::nameCalls) return win32::nameCalls->createFile(path, access, disposition);
  HANDLE file = ::CreateFileA(path.c_str(), win32::DesiredAccess(access), 0, nullptr, win32::Creation(disposition),
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<FileHandle>(file);  // INVALID_HANDLE_VALUE is kInvalidFile
}

int32_t ReadFile(FileHandle file, void* buffer, int32_t count) {
  DWORD moved = 0;
  if (count <= 0 || !::ReadFile(H(file), buffer, DWORD(count), &moved, nullptr)) return 0;
  return int32_t(moved);
}

int32_t WriteFile(FileHandle file, const void* buffer, int32_t count) {
  DWORD moved = 0;
  if (count <= 0 || !::WriteFile(H(file), buffer, DWORD(count), &moved, nullptr)) return 0;
  return int32_t(moved);
}

int64_t SeekFile(FileHandle file, int64_t offset, int origin) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : DWORD(origin);
  if (!::SetFilePointerEx(H(file), distance, &position, method)) return -1;
  return position.QuadPart;
}

bool TruncateFile(FileHandle file) { return ::SetEndOfFile(H(file)) != 0; }

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(H(file));
}

bool FileExists(const std::string& path) {
  if (win32::nameCalls) return win32::nameCalls->fileExists(path);
  // FindFirstFileA would take these as wildcards and match other files.
  if (path.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA found;
  return win32::IsFileWithDosTime(::FindFirstFileA(path.c_str(), &found), found);
}

bool DeleteFile(const std::string& path) {
  if (win32::nameCalls) return win32::nameCalls->deleteFile(path);
  return ::DeleteFileA(path.c_str()) != 0;
}

bool CreateDirectory(const std::string& path) {
  if (win32::nameCalls) return win32::nameCalls->createDirectory(path);
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

uint32_t GetTempPath(uint32_t size, char* buffer) {
  if (win32::nameCalls) return win32::nameCalls->getTempPath(size, buffer);
  return ::GetTempPathA(size, buffer);
}

std::string ModuleFileName() {
  if (win32::nameCalls) return win32::nameCalls->moduleFileName();
  return win32::WholeModuleFileName<char>(
      [](char* name, DWORD size) { return ::GetModuleFileNameA(nullptr, name, size); });
}

namespace {

// The program's own image as loaded, and where its resources may lie.
const uint8_t* ImageBase() { return reinterpret_cast<const uint8_t*>(::GetModuleHandleA(nullptr)); }

std::optional<ResourceBounds> OwnBounds() {
  // The loader maps the headers as the image's first page.
  return LoadedResourceBounds({ImageBase(), 4096});
}

// FindResourceA + LoadResource + LockResource + SizeofResource, and the data
// checked against the image before anyone reads it.
bool LockOwnResource(const char* name, const char* type, const uint8_t** data, uint32_t* size, bool* damaged) {
  if (damaged) *damaged = false;
  HRSRC info = ::FindResourceA(nullptr, name, type);
  if (!info) return false;
  HGLOBAL loaded = ::LoadResource(nullptr, info);
  if (!loaded) return false;
  const auto* at = static_cast<const uint8_t*>(::LockResource(loaded));
  const uint32_t length = ::SizeofResource(nullptr, info);
  const std::optional<ResourceBounds> bounds = OwnBounds();
  if (!at) return false;
  if (!bounds || at < ImageBase() || !ResourceDataInBounds(*bounds, uint64_t(at - ImageBase()), length)) {
    if (damaged) *damaged = true;
    return false;
  }
  *data = at;
  *size = length;
  return true;
}

}  // namespace

bool FindRcData(const std::string& name, const uint8_t** data, uint32_t* size, bool* damaged) {
  return LockOwnResource(name.c_str(), MAKEINTRESOURCEA(10), data, size, damaged);  // RT_RCDATA
}

bool OwnResourcesInBounds() {
  const std::optional<ResourceBounds> bounds = OwnBounds();
  if (!bounds) return false;
  if (bounds->sectionSize == 0) return true;  // no resources
  const uint64_t end = bounds->sectionRva + bounds->sectionSize;
  return ResourceTreeInBounds({ImageBase() + bounds->directoryRva, size_t(end - bounds->directoryRva)}, *bounds);
}

bool ModuleHeaderBytes(uint32_t offset, uint32_t count, uint8_t* out) {
  if (offset > 4096 || count > 4096 - offset) return false;
  std::memcpy(out, ImageBase() + offset, count);
  return true;
}

bool LoadString(uint32_t id, std::string* text) {
  // The block of 16 strings that holds id (RT_STRING), checked before the
  // system reads it.
  const uint8_t* block = nullptr;
  uint32_t blockSize = 0;
  if (!LockOwnResource(MAKEINTRESOURCEA(id / 16 + 1), MAKEINTRESOURCEA(6), &block, &blockSize, nullptr)) return false;
  if (win32::nameCalls) return win32::nameCalls->loadString(id, text);
  // The longest text an installer's author can give fits with room to spare.
  char buffer[4096];
  const int length = ::LoadStringA(::GetModuleHandleA(nullptr), UINT(id), buffer, int(sizeof buffer));
  if (length <= 0) return false;
  text->assign(buffer, size_t(length));
  return true;
}

std::string ErrorText(uint32_t code) {
  if (win32::nameCalls) return win32::nameCalls->errorText(code);
  char text[512];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, sizeof text, nullptr);
  if (length == 0) return "Error " + std::to_string(code);
  return std::string(text, win32::TrimmedLength(text, length));
}

// ---------------------------------------------------------------- process

void PostQuitMessage(int code) { ::PostQuitMessage(code); }

void ExitProcess(uint32_t code) { ::ExitProcess(code); }

uintptr_t CodeBase() { return reinterpret_cast<uintptr_t>(::GetModuleHandleA(nullptr)); }

void RestrictDllSearch() {
  // Looked up by name: systems before Windows 8 without KB2533623 lack it.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  FARPROC proc = ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
  if (!proc) return;
  // Through void(*)(), the one function type a cast may pass without a warning.
  reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(proc))(0x800);
}

// ---------------------------------------------------------------- windows

WindowHandle CreateWindow(const WindowCreate& create) {
  RegisterWindowClass();
  DWORD style = 0, exStyle = 0;
  Rect bounds = create.bounds;
  switch (create.kind) {
    case WindowKind::Application: {
      // Carries the task-bar entry only: a captioned window of no size in the
      // middle of the screen, so showing it shows nothing. Bounds are not used.
      style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
      const int x = ScreenWidth() / 2, y = ScreenHeight() / 2;
      bounds = {x, y, x, y};
      break;
    }
    case WindowKind::Popup:
      // No border: the outer size is the client size.
      style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
      if (create.stayOnTop) exStyle = WS_EX_TOPMOST;
      break;
    case WindowKind::Child:
      style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
      break;
  }
  HWND hwnd = ::CreateWindowExA(exStyle, kWindowClass, create.text.c_str(), style, bounds.left, bounds.top,
                                bounds.Width(), bounds.Height(), W(create.parent), nullptr,
                                ::GetModuleHandleA(nullptr), create.client);
  if (hwnd && create.kind == WindowKind::Application) {
    HICON icon = MainIcon();
    ::SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  return hwnd;
}

void DestroyWindow(WindowHandle window) { ::DestroyWindow(W(window)); }

void SetWindowText(WindowHandle window, const std::string& text) { ::SetWindowTextA(W(window), text.c_str()); }

void SetWindowBounds(WindowHandle window, const Rect& bounds) {
  ::SetWindowPos(W(window), nullptr, bounds.left, bounds.top, bounds.Width(), bounds.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(W(window), nullptr, FALSE);
}

void ShowWindow(WindowHandle window, bool visible) {
  HWND hwnd = W(window);
  if (!visible) {
    ::ShowWindow(hwnd, SW_HIDE);
    return;
  }
  ::ShowWindow(hwnd, SW_SHOW);
  // To the top of its group: a stay-on-top window stays above the others.
  const bool topmost = (::GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  ::SetWindowPos(hwnd, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool IsWindowVisible(WindowHandle window) { return ::IsWindowVisible(W(window)) != 0; }

void InvalidateWindow(WindowHandle window) { ::InvalidateRect(W(window), nullptr, FALSE); }

void UpdateWindow(WindowHandle window) { ::UpdateWindow(W(window)); }

void EnableWindow(WindowHandle window, bool enabled) { ::EnableWindow(W(window), enabled); }

bool IsWindowEnabled(WindowHandle window) { return ::IsWindowEnabled(W(window)) != 0; }

WindowHandle GetActiveWindow() { return ::GetActiveWindow(); }

void SetActiveWindow(WindowHandle window) { ::SetActiveWindow(W(window)); }

WindowHandle GetCapture() { return ::GetCapture(); }

void CancelCapture(WindowHandle window) { ::SendMessageA(W(window), WM_CANCELMODE, 0, 0); }

int ScreenWidth() { return ::GetSystemMetrics(SM_CXSCREEN); }
int ScreenHeight() { return ::GetSystemMetrics(SM_CYSCREEN); }

bool SetTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
  return ::SetTimer(W(window), id, milliseconds, nullptr) != 0;
}

void KillTimer(WindowHandle window, unsigned id) { ::KillTimer(W(window), id); }

namespace {
MSG lastMessage;
}

bool GetMessage() { return ::GetMessageA(&lastMessage, nullptr, 0, 0) > 0; }

void DispatchMessage() {
  ::TranslateMessage(&lastMessage);
  ::DispatchMessageA(&lastMessage);
}

int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t flags) {
  return ::MessageBoxA(W(owner), text.c_str(), caption.c_str(), flags);
}

namespace {
// A system DLL that is not linked at load time, loaded from the system folder
// only. Linked at load time, the loader would look for it, and for what it
// pulls in, beside the program (a Downloads folder) before the program's
// first line runs. Systems without LOAD_LIBRARY_SEARCH_SYSTEM32 refuse the
// flag; there the full path is given, and the DLL's own imports are looked
// for beside it, in the system folder, first.
HMODULE LoadSystemLibrary(const char* name) {
  if (HMODULE module = ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  char folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  const std::string path = std::string(folder, n) + "\\" + name;
  return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Fn>
Fn SystemProc(const char* library, const char* name) {
  HMODULE module = LoadSystemLibrary(library);
  // Through void(*)(), the one function type a cast may pass without a warning.
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name))) : nullptr;
}
}  // namespace

intptr_t ShellExecute(WindowHandle owner, const std::string& verb, const std::string& file,
                      const std::string& parameters, const std::string& directory, int show, uint32_t* error) {
  // Cleared first, so that a code left by an earlier call is never taken for this one's.
  ::SetLastError(ERROR_SUCCESS);
  using ShellExecuteAFn = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
  static const ShellExecuteAFn shellExecute = SystemProc<ShellExecuteAFn>("shell32.dll", "ShellExecuteA");
  if (!shellExecute) {
    // 0 is what ShellExecuteA itself gives when the system is out of resources.
    if (error) *error = ::GetLastError() ? ::GetLastError() : uint32_t(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const auto result = reinterpret_cast<intptr_t>(
      shellExecute(W(owner), verb.c_str(), file.c_str(), parameters.c_str(), directory.c_str(), show));
  if (result <= 32 && error) {
    *error = ::GetLastError();
    if (*error == ERROR_SUCCESS) {
      // The result's own codes: most are system error codes, the others are mapped.
      switch (result) {
        case 0:
          *error = ERROR_OUTOFMEMORY;
          break;
        case SE_ERR_SHARE:
          *error = ERROR_SHARING_VIOLATION;
          break;
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC:
          *error = ERROR_NO_ASSOCIATION;
          break;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY:
          *error = ERROR_DDE_FAIL;
          break;
        default:
          *error = uint32_t(result);
          break;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------- folders and programs

bool CreatePrivateDirectory(const std::string& path, bool adminOnly) {
  // advapi32 is loaded from the system folder only, when a private folder
  // is asked for; an installer without one never loads it.
  using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  using SidToStringFn = BOOL(WINAPI*)(PSID, LPSTR*);
  using StringToSecurityDescriptorFn = BOOL(WINAPI*)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
  static const auto openToken = SystemProc<OpenProcessTokenFn>("advapi32.dll", "OpenProcessToken");
  static const auto tokenInformation = SystemProc<GetTokenInformationFn>("advapi32.dll", "GetTokenInformation");
  static const auto sidToString = SystemProc<SidToStringFn>("advapi32.dll", "ConvertSidToStringSidA");
  static const auto toDescriptor =
      SystemProc<StringToSecurityDescriptorFn>("advapi32.dll", "ConvertStringSecurityDescriptorToSecurityDescriptorA");
  if (!openToken || !tokenInformation || !sidToString || !toDescriptor) return false;
  // SYSTEM and the Administrators, then the user; each for the folder and
  // all inside it, and nothing inherited from the temporary folder (P).
  std::string sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  if (!adminOnly) {
    HANDLE token = nullptr;
    if (!openToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    alignas(8) unsigned char buffer[256];
    DWORD size = 0;
    const BOOL got = tokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    if (!got) return false;
    char* sid = nullptr;
    if (!sidToString(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return false;
    sddl += "(A;OICI;FA;;;" + std::string(sid) + ")";
    ::LocalFree(sid);
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!toDescriptor(sddl.c_str(), 1 /* SDDL_REVISION_1 */, &descriptor, nullptr)) return false;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const BOOL made = ::CreateDirectoryA(path.c_str(), &attributes);
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  ::SetLastError(made ? ERROR_SUCCESS : error);
  return made != 0;
}

bool RemoveDirectory(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }

bool RandomBytes(void* buffer, size_t size) {
  using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
  static const auto genRandom = SystemProc<RtlGenRandomFn>("advapi32.dll", "SystemFunction036");
  return genRandom && genRandom(buffer, ULONG(size));
}

std::string SystemFolder() {
  char folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string path(folder, n);
  if (path.back() == '\\') path.pop_back();
  return path;
}

std::string CommandLine() { return ::GetCommandLineA(); }

ProcessHandle CreateProcess(const std::string& application, const std::string& commandLine,
                            const std::string& directory) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string line = commandLine;  // CreateProcessA may write into it
  if (!::CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                        &startup, &process))
    return 0;
  ::CloseHandle(process.hThread);
  return reinterpret_cast<ProcessHandle>(process.hProcess);
}

bool ShellExecuteEx(const std::string& verb, const std::string& file, const std::string& parameters,
                    const std::string& directory, int show, ProcessHandle* process, uint32_t* error) {
  using ShellExecuteExAFn = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
  static const auto shellExecuteEx = SystemProc<ShellExecuteExAFn>("shell32.dll", "ShellExecuteExA");
  *process = 0;
  if (!shellExecuteEx) {
    *error = ::GetLastError() ? ::GetLastError() : uint32_t(ERROR_MOD_NOT_FOUND);
    return false;
  }
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  // The installer tells of a failure itself (or logs it): no box of the shell's.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = verb.c_str();
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = show;
  ::SetLastError(ERROR_SUCCESS);
  if (!shellExecuteEx(&info)) {
    *error = ::GetLastError() ? ::GetLastError() : uint32_t(ERROR_NO_ASSOCIATION);
    return false;
  }
  *process = reinterpret_cast<ProcessHandle>(info.hProcess);
  return true;
}

bool WaitForProcess(ProcessHandle process, uint32_t* exitCode) {
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  for (;;) {
    const DWORD woken = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
    if (woken == WAIT_OBJECT_0) break;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    // Answers the sent messages only; posted ones stay for the message loop.
    MSG message;
    ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(handle, &code)) return false;
  *exitCode = code;
  return true;
}

void CloseProcess(ProcessHandle process) {
  if (process) ::CloseHandle(reinterpret_cast<HANDLE>(process));
}

void ShowMessage(const std::string& text, const std::string& title) {
  // The system centres a message box on the screen. Owned by the active
  // window, it stays above it even when that window stays on top.
  ::MessageBoxA(::GetActiveWindow(), text.c_str(), title.c_str(), MB_OK);
}

uint32_t LastError() { return ::GetLastError(); }

std::string CharLower(const std::string& text) {
  std::string lower = text;
  if (!lower.empty()) ::CharLowerBuffA(lower.data(), DWORD(lower.size()));
  return lower;
}

}  // namespace sfx::os
