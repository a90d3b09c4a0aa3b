/* What the benchmarks' observers share: a process's CPU time from /proc. */
#ifndef INTRO_BENCH_PROCESS_CPU_H
#define INTRO_BENCH_PROCESS_CPU_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum {
  CPU_STAT_UTIME_FIELD = 14, /* /proc/PID/stat: user and system time, in clock ticks */
  CPU_STAT_STIME_FIELD = 15,
  CPU_STAT_PATH_BYTES = 256
};

/* User + system CPU of a process so far, in ms; -1 when it cannot be read. */
static inline long ProcessCpuMs(pid_t pid) {
  if (pid <= 0) return -1;
  char path[CPU_STAT_PATH_BYTES];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return -1;
  char line[CPU_STAT_PATH_BYTES * 4];
  const int got = fgets(line, sizeof line, f) != NULL;
  fclose(f);
  if (!got) return -1;
  /* The name in parentheses may hold spaces: fields are counted after its end. */
  const char* p = strrchr(line, ')');
  if (p == NULL) return -1;
  int field = 2;
  unsigned long long utime = 0, stime = 0;
  for (const char* q = p + 1; *q != '\0'; ++q) {
    if (*q != ' ') continue;
    ++field;
    if (field == CPU_STAT_UTIME_FIELD) utime = strtoull(q + 1, NULL, 10);
    if (field == CPU_STAT_STIME_FIELD) {
      stime = strtoull(q + 1, NULL, 10);
      break;
    }
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  return (long)((utime + stime) * 1000ULL / (unsigned long long)ticks);
}

#endif
