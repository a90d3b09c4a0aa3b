// Adds holdtime=21 to the settings file named on the command line, the one write
// the program makes at start-up; the fault test kills this process mid-write.
#include <cstdio>

#include "platform/posix/profile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SETTINGS-FILE\n", argv[0]);
    return 2;
  }
  return intro::posix::WritePrivateProfileString("app", "holdtime", "21", argv[1]) != 0 ? 0 : 1;
}
