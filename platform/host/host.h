// Controls of the host backend: what tests and the host tool set up in place
// of a real Windows system, and the record of what the program did.
//
// Paths: "\" and "/" both separate folders; a path that starts with a drive
// letter mapped by MapDrive ("C:") is placed under that folder.
// Windows are plain objects; repaints, texts, message boxes and shell starts
// are recorded as events in order. Time is a virtual clock: when nothing else
// is waiting, GetMessage moves the clock to the next timer that is due.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace sfx::os::host {

// Forgets every setting, window, timer, resource and event.
void Reset();

// What GetTempPath yields; an empty text makes the call fail (return 0).
void SetTempPath(const std::string& path);
void MapDrive(char letter, const std::string& folder);
// The host path a program path names.
std::string HostPath(const std::string& path);
void SetModuleFileName(const std::string& path);

void RegisterResource(const std::string& name, std::vector<uint8_t> bytes);
void RemoveResource(const std::string& name);
// Makes a registered resource one whose data lies outside the image:
// FindRcData refuses it as damaged, and OwnResourcesInBounds is false.
void DamageResource(const std::string& name);
// OwnResourcesInBounds is false (a directory entry out of bounds).
void DamageResourceTree();
// The image's first bytes, as ModuleHeaderBytes reads them (none: no headers).
void SetModuleHeaders(std::vector<uint8_t> bytes);
// Puts string `id` into the program's string table, as LoadString finds it.
void RegisterString(uint32_t id, std::string text);

void SetScreenSize(int width, int height);

// Message boxes are answered with the default answer. The callback, when
// set, runs while a box is "up" (as the box's own message loop would run) and
// may return the answer; it gets the box's event.
struct Event;
void OnMessageBox(std::function<int(const Event&)> handler);
// The default answer (IDOK at first; 0 is a failed call).
void SetDefaultMessageBoxAnswer(int answer);

// Makes ShellExecute and ShellExecuteEx fail with the given error code (0: succeed).
void SetShellExecuteError(uint32_t code);

// Programs and folders. RandomBytes takes these bytes first, then random
// ones; CommandLine gives the line set here ("Install.exe" at first).
// CreateProcess fails with the code set (0: it succeeds); WaitForProcess
// gives the exit code set, or fails. Each call is recorded: "mkdir" (path,
// "user" or "admin"), "rmdir" (path), "process" (application, command line,
// directory), "shellex" (verb, file, parameters, directory, show), "wait",
// "close-process".
void QueueRandomBytes(const std::vector<uint8_t>& bytes);
void SetCommandLine(const std::string& line);
void SetCreateProcessError(uint32_t code);
void SetProcessExitCode(uint32_t code);
void SetWaitFails(bool fails);

// Gives a window the mouse capture (GetCapture), until CancelCapture takes
// it back.
void SetCapture(WindowHandle window);
// Asks for WM_CLOSE on a window, as a user's Close would; delivered by the
// message loop.
void PostClose(WindowHandle window);
// Asks for the end of the session, delivered by the message loop.
void PostEndSession(WindowHandle window);
// Called by GetMessage when the queue is empty and no timer is set: the
// program would wait for ever. The default throws std::logic_error.
void OnIdle(std::function<void()> handler);

// The record.
struct Event {
  std::string kind;     // "create", "text", "show", "hide", "invalidate", "update", "paint",
                        // "timer-set", "timer-kill", "timer", "messagebox", "shell", "quit",
                        // "enable", "disable", "activate", "destroy", "message", "capture-cancel",
                        // and the calls of programs and folders (see above)
  std::string window;   // the window's text when the event happened ("" for none)
  std::string text;     // paint: the texts drawn, joined by "|"; messagebox/message: the text
  std::string caption;  // messagebox: the title
  uint32_t flags = 0;   // messagebox: the flags; timer-set: the interval
  std::vector<std::string> args;  // shell: verb, file, parameters, directory, show; see above
  WindowHandle handle = nullptr;  // the window concerned (messagebox: the owner)
  uint64_t time = 0;    // the virtual clock, in milliseconds
};
const std::vector<Event>& Events();
void ClearEvents();
// Events of one kind, in order.
std::vector<Event> EventsOf(const std::string& kind);

// Windows and the clock.
struct WindowState {
  WindowKind kind;
  WindowHandle parent;
  Rect bounds;
  std::string text;
  bool visible, enabled, stayOnTop, invalid;
};
std::vector<WindowHandle> Windows();
WindowState StateOf(WindowHandle window);
uint64_t Now();

// ExitProcess on the host runs this handler, when set, then ends the
// process (tests observe it with death tests).
void OnExitProcess(std::function<void(uint32_t)> handler);

}  // namespace sfx::os::host
