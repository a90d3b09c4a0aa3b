// Adds holdtime=21 to the settings file named on the command line, the one write
// the program makes at start-up, through the platform's own writer; the fault test
// kills this process mid-write.
//
// Usage: intro_fault_write [--wait] SETTINGS-FILE
//        intro_fault_write --read SETTINGS-FILE
// --read: what a run makes of a settings file that has its holdtime: reads it and
// writes nothing (it prints the value).
// --wait: prints "ready" and waits for a line on standard input before it writes, and
// prints "written" once the write is done, so kills can be aimed at the write rather
// than at the start and end of the process (under Wine each takes far longer than
// the write).
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include "backends/win32/files.h"
namespace writer = intro::win32;
#else
#include "posix/profile.h"
namespace writer = intro::posix;
#endif

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
    char value[32] = {};
    writer::GetPrivateProfileString("app", "holdtime", "", value, sizeof value, argv[2]);
    std::puts(value);
    return 0;
  }
  const bool wait = argc == 3 && std::strcmp(argv[1], "--wait") == 0;
  if (argc != 2 && !wait) {
    std::fprintf(stderr, "usage: %s [--wait] SETTINGS-FILE\n", argv[0]);
    return 2;
  }
  if (wait) {
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 2;
  }
  const bool written = writer::WritePrivateProfileString("app", "holdtime", "21", argv[argc - 1]) != 0;
  if (wait) {
    std::puts("written");
    std::fflush(stdout);
  }
  return written ? 0 : 1;
}
