/* The demo payload's setup program: records that it ran, and ends.
 * It writes setup-ran.txt beside itself: its working folder, its own path,
 * its arguments and the time it started (seconds since 1970, milliseconds). */
#include <direct.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timeb.h>

int main(int argc, char** argv) {
  struct _timeb now;
  _ftime(&now);
  char folder[1024] = "";
  if (!_getcwd(folder, sizeof folder)) folder[0] = '\0';
  const char* self = _pgmptr ? _pgmptr : argv[0];
  char record[1024];
  snprintf(record, sizeof record, "%s", self);
  char* slash = strrchr(record, '\\');
  if (slash) slash[1] = '\0'; else record[0] = '\0';
  strncat(record, "setup-ran.txt", sizeof record - strlen(record) - 1);
  FILE* out = fopen(record, "wb");
  if (!out) return 1;
  fprintf(out, "folder=%s\r\nexe=%s\r\nargc=%d\r\n", folder, self, argc - 1);
  for (int i = 1; i < argc; ++i) fprintf(out, "arg%d=%s\r\n", i, argv[i]);
  fprintf(out, "started=%lld.%03u\r\n", (long long)now.time, (unsigned)now.millitm);
  fclose(out);
  return 0;
}
