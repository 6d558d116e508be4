/* The example's program: a window that says where it runs from. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  char path[MAX_PATH], text[MAX_PATH + 64];
  (void)instance, (void)previous, (void)commandLine, (void)show;
  GetModuleFileNameA(NULL, path, sizeof path);
  wsprintfA(text, "Hello! The installer started me from\n%s", path);
  MessageBoxA(NULL, text, "Hello", MB_OK | MB_ICONINFORMATION);
  return 0;
}
