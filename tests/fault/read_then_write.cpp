// Reads the settings file named on the command line as the program does at start-up,
// then waits for a line on standard input before it adds holdtime=21 through the
// Windows program's writer, so a test can swap the file between the read and the
// write (tests/fault/wine-link-swap.sh). Prints "read" once it has read, then
// "written" or "refused".
//
// Usage: intro_fault_read_then_write.exe SETTINGS-FILE
#include <cstdio>

#include "backends/win32/files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SETTINGS-FILE\n", argv[0]);
    return 2;
  }
  constexpr unsigned kValueSize = 260;
  char value[kValueSize] = {};
  intro::win32::GetPrivateProfileString("app", "splashpic", "", value, sizeof value, argv[1]);
  std::puts("read");
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 2;
  const bool written = intro::win32::WritePrivateProfileString("app", "holdtime", "21", argv[1]) != 0;
  std::puts(written ? "written" : "refused");
  return 0;
}
