// The one seam to the operating system. Each function has the meaning of the
// Win32 call it is named after; platform/win32 maps them 1:1 to the API and
// platform/host makes them work on Linux (see platform/host/host.h).
// Nothing here throws: failures are reported the way the Win32 call reports them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sfx::os {

// ---------------------------------------------------------------- files

using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

enum class FileAccess { Read, Write, ReadWrite };
enum class FileDisposition { OpenExisting, CreateAlways };

// CreateFileA with no sharing and normal attributes.
FileHandle CreateFile(const std::string& path, FileAccess access, FileDisposition disposition);
// ReadFile / WriteFile: the number of bytes moved, 0 when the call fails.
int32_t ReadFile(FileHandle file, void* buffer, int32_t count);
int32_t WriteFile(FileHandle file, const void* buffer, int32_t count);
// SetFilePointer; origin 0 = begin, 1 = current, 2 = end. Returns the new
// position, or -1 when the call fails.
int64_t SeekFile(FileHandle file, int64_t offset, int origin);
// SetEndOfFile at the current position.
bool TruncateFile(FileHandle file);
void CloseFile(FileHandle file);

// True when a file (not a folder) exists at path and its last-write time can
// be given as a DOS date and time.
bool FileExists(const std::string& path);
// DeleteFileA.
bool DeleteFile(const std::string& path);
// CreateDirectoryA with default security: true when the folder was made;
// false when the call fails, LastError then 183 (ERROR_ALREADY_EXISTS)
// where something of that name is there, a folder or a file.
bool CreateDirectory(const std::string& path);

// GetTempPathA: writes the temporary folder's path with its terminating zero
// into buffer when it fits and returns its length; returns the size needed
// (including the zero) when it does not fit, or 0 when the call fails.
uint32_t GetTempPath(uint32_t size, char* buffer);

// SetEnvironmentVariableA for this process; GetTempPath follows "TMP".
bool SetEnvironmentVariable(const std::string& name, const std::string& value);

// GetModuleFileNameA of the program itself.
std::string ModuleFileName();

// FindResourceA(RT_RCDATA) + LoadResource + SizeofResource + LockResource on
// the program's own module. Names compare without regard to case. Returns
// false when there is no such resource, and also when its data does not lie
// inside the program's image and resource section (platform/resource_bounds.h),
// which is then not read: *damaged (when given) tells that case apart.
bool FindRcData(const std::string& name, const uint8_t** data, uint32_t* size, bool* damaged = nullptr);

// Every directory, entry and data of the program's own resources lies inside
// its image and resource section (platform/resource_bounds.h). What the
// system reads of them for the program (its icon, texts, forms) is safe to
// read only then.
bool OwnResourcesInBounds();

// count bytes of the program's own headers as loaded, from offset (the DOS
// header is at 0): false when they are not all there.
bool ModuleHeaderBytes(uint32_t offset, uint32_t count, uint8_t* out);

// LoadStringA on the program's own module: string `id` of its string table,
// in the machine's ANSI code page. Returns false when there is no such
// string or it is empty, or when its block of the table does not lie inside
// the image (as FindRcData; it is not read then).
bool LoadString(uint32_t id, std::string* text);

// The system's text for an error code (FormatMessageA), without a trailing
// line break or full stop.
std::string ErrorText(uint32_t code);

// ---------------------------------------------------------------- code pages

// GetACP: the code page in which the ANSI calls read names. On the host the
// names of the file system are UTF-8: 65001.
uint32_t AnsiCodePage();
// WideCharToMultiByte with WC_NO_BEST_FIT_CHARS from UTF-8 text: false, and
// out unchanged, when text is not valid UTF-8 or a character of it has no
// form of its own in codePage (no best-fit substitute, no default character).
bool Utf8ToCodePage(uint32_t codePage, const std::string& text, std::string* out);
// MultiByteToWideChar with MB_ERR_INVALID_CHARS, to UTF-8: false, and out
// unchanged, when a byte has no meaning in codePage.
bool CodePageToUtf8(uint32_t codePage, const std::string& text, std::string* out);
// The upper case of UTF-8 text, character by character (CharUpperBuffW): the
// form in which the file system compares names. Invalid UTF-8 stays as it is.
std::string UpperCaseUtf8(const std::string& text);

// From here on this process takes and gives names in UTF-8, whatever the
// machine's code page: the calls above that name files, folders or the
// program (CreateFile, FileExists, DeleteFile, GetTempPath,
// SetEnvironmentVariable, ModuleFileName) and the texts of LoadString and
// ErrorText go through the wide calls, and AnsiCodePage answers 65001. For
// a tool, whose names are the user's and any that Unicode holds; the stub
// keeps the ANSI calls. On the host, names are UTF-8 already.
void UseUtf8Names();
// fopen, with path taken as the file calls above take it (_wfopen once
// UseUtf8Names is in force).
std::FILE* OpenCFile(const std::string& path, const char* mode);

// ---------------------------------------------------------------- part files

// A file a tool writes under no name of its own until it is complete, then
// puts in place of its target in one step: a stopped tool leaves neither a
// half-written target nor a part file, and the old target stays intact
// until the new one replaces it.
//  - Linux: the file is made unnamed in the target's folder (O_TMPFILE) and
//    linked into place when complete; no signal, SIGKILL included, leaves
//    anything. Where the file system cannot (no O_TMPFILE), it is named
//    TARGET.sfxpack-part and SIGINT, SIGTERM and SIGHUP remove it before the
//    process ends (a SIGKILL leaves it, and the next write of the same target
//    replaces it).
//  - Windows: it is named TARGET.sfxpack-part and marked for deletion
//    (FileDispositionInfo) until the rename, so the system removes it however
//    the process ends; the rename replaces the target through the open file
//    (FileRenameInfo, ReplaceIfExists).
// One part file at a time per process.
struct PartFile {
  std::FILE* file = nullptr;  // for writing; fflush before CommitPartFile
  std::string target;
  intptr_t system = -1;  // the descriptor or handle under the FILE
  bool named = false;    // it has the name target + ".sfxpack-part"
};
// False with *reason (the system's) when the part file cannot be made.
bool CreatePartFile(const std::string& target, PartFile* part, std::string* reason);
// Puts the flushed part file in place of its target and closes it. False
// with *reason when that fails; the part file is gone then too.
bool CommitPartFile(PartFile* part, std::string* reason);
// Closes and removes the part file.
void AbandonPartFile(PartFile* part);

// ---------------------------------------------------------------- process

// PostQuitMessage.
void PostQuitMessage(int code);
// ExitProcess; never returns.
[[noreturn]] void ExitProcess(uint32_t code);

// The address of the caller's code, for reports.
uintptr_t CodeBase();

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) when the system has it.
void RestrictDllSearch();

// ---------------------------------------------------------------- folders and programs

// CreateDirectoryA of a new folder whose DACL (protected, inherited by what
// is made inside it) grants full access to SYSTEM, the Administrators and,
// unless adminOnly, the user this process runs as, and to nobody else.
// False when anything exists at path already (LastError ERROR_ALREADY_EXISTS,
// 183) or the folder or its DACL cannot be made.
inline constexpr uint32_t kErrorAlreadyExists = 183;
bool CreatePrivateDirectory(const std::string& path, bool adminOnly);
// RemoveDirectoryA: true when the (empty) folder is gone.
bool RemoveDirectory(const std::string& path);
// RtlGenRandom: fills buffer with size random bytes; false when the system
// cannot give them.
bool RandomBytes(void* buffer, size_t size);
// GetSystemDirectoryA, without a trailing backslash; "" when it fails.
std::string SystemFolder();
// GetCommandLineA: this program's command line as it was given.
std::string CommandLine();

using ProcessHandle = intptr_t;  // 0: none
// CreateProcessA of the program at application (a full path, no search),
// with commandLine as its command line and directory as its working folder,
// inheriting no handles. The process's handle (its thread's is closed), or
// 0 with LastError saying why.
ProcessHandle CreateProcess(const std::string& application, const std::string& commandLine,
                            const std::string& directory);
// ShellExecuteExA with SEE_MASK_NOCLOSEPROCESS, no owner window: false on
// failure with *error the reason as a system error code; on success
// *process is the started process or 0 when the shell gave none.
bool ShellExecuteEx(const std::string& verb, const std::string& file, const std::string& parameters,
                    const std::string& directory, int show, ProcessHandle* process, uint32_t* error);
// Waits for the process to end, without spinning; messages sent to this
// thread's windows meanwhile (broadcasts) are answered. Its exit code, or
// false when the wait fails.
bool WaitForProcess(ProcessHandle process, uint32_t* exitCode);
void CloseProcess(ProcessHandle process);

// ---------------------------------------------------------------- windows

using WindowHandle = void*;

// Colours as the framework holds them: 0x00BBGGRR, or a system colour
// (0x80000000 | COLOR_xxx index) that the backend resolves.
using Color = int32_t;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct FontSpec {
  std::string name;
  int height = 0;  // pixels; negative: character height without internal leading
  Color color = 0;
  uint32_t style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
};

enum class TextAlign { Left, Right, Center };

// What a window's owner in the framework answers to. The backend calls these
// from its window procedure; an implementation must not let an exception
// escape (the framework catches and reports inside each of them).
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  class Canvas;
  // WM_PAINT: draw the whole client area.
  virtual void Paint(Canvas& canvas) = 0;
  // WM_CLOSE. Return true to let the window be destroyed by the default
  // handling, false when the client has handled it.
  virtual bool CloseRequested() { return false; }
  // WM_TIMER for a timer set on this window.
  virtual void TimerFired(unsigned id) { (void)id; }
  // WM_ENDSESSION with the session really ending.
  virtual void SessionEnding() {}
};

// Drawing on a window during Paint.
class WindowClient::Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void FillRect(const Rect& rect, Color color) = 0;
  // Draws a frame `width` pixels wide: top and left lines in topLeft, bottom
  // and right lines in bottomRight. Shrinks rect by the frame.
  virtual void Frame3D(Rect& rect, Color topLeft, Color bottomRight, int width) = 0;
  // One line of text, centred vertically in rect, placed horizontally by align,
  // on a transparent background.
  virtual void DrawText(const Rect& rect, const std::string& text, const FontSpec& font, TextAlign align) = 0;
};

enum class WindowKind {
  Application,  // the hidden application window: task-bar entry, title, icon MAINICON
  Popup,        // a top-level window without caption, border or system menu
  Child,        // a child window inside its parent's client area
};

struct WindowCreate {
  WindowKind kind = WindowKind::Child;
  WindowHandle parent = nullptr;  // owner for Popup, parent for Child
  Rect bounds;                    // in the parent's client area, or on the screen
  std::string text;
  bool stayOnTop = false;         // WS_EX_TOPMOST
  WindowClient* client = nullptr;
};

WindowHandle CreateWindow(const WindowCreate& create);
void DestroyWindow(WindowHandle window);
void SetWindowText(WindowHandle window, const std::string& text);
void SetWindowBounds(WindowHandle window, const Rect& bounds);
// ShowWindow(SW_SHOW) and bring to the front, or ShowWindow(SW_HIDE).
void ShowWindow(WindowHandle window, bool visible);
bool IsWindowVisible(WindowHandle window);
// InvalidateRect over the whole client area: repaint later.
void InvalidateWindow(WindowHandle window);
// UpdateWindow: carry out a pending repaint now.
void UpdateWindow(WindowHandle window);
void EnableWindow(WindowHandle window, bool enabled);
bool IsWindowEnabled(WindowHandle window);
WindowHandle GetActiveWindow();
void SetActiveWindow(WindowHandle window);
// GetCapture, and cancelling it (WM_CANCELMODE to the window that holds it).
WindowHandle GetCapture();
void CancelCapture(WindowHandle window);

int ScreenWidth();
int ScreenHeight();

// SetTimer / KillTimer on a window; TimerFired is called with the id.
bool SetTimer(WindowHandle window, unsigned id, unsigned milliseconds);
void KillTimer(WindowHandle window, unsigned id);

// The thread's message queue. GetMessage waits for the next message and
// returns false when it is the quit message; DispatchMessage translates and
// dispatches the message taken last.
bool GetMessage();
void DispatchMessage();

// MessageBoxA; returns the button pressed (IDOK = 1), 0 when the call fails.
int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t flags);
// ShellExecuteA; returns the instance value (> 32 on success). On failure,
// *error (when given) is the reason as a system error code, from this call:
// the error it set, or the one its result stands for.
intptr_t ShellExecute(WindowHandle owner, const std::string& verb, const std::string& file,
                      const std::string& parameters, const std::string& directory, int show, uint32_t* error = nullptr);
// The framework's simple message dialog: the text with one OK button, centred
// on the screen, titled with the application title. On the host: stderr.
void ShowMessage(const std::string& text, const std::string& title);
// GetLastError of the last failed call.
uint32_t LastError();

// Message box flags and results, with their Win32 values.
enum : uint32_t {
  MB_OK = 0x0,
  MB_ICONSTOP = 0x10,
  MB_ICONERROR = 0x10,
  MB_SYSTEMMODAL = 0x1000,
  MB_TASKMODAL = 0x2000,
  MB_SETFOREGROUND = 0x10000,
};
inline constexpr int IDOK = 1;
inline constexpr int SW_SHOW = 5;

// The system's lower-casing of a text (CharLowerBuffA).
std::string CharLower(const std::string& text);

}  // namespace sfx::os
