/* Runs a program and watches its window through the X server: when the window is
 * mapped (MapNotify on the root), when the benchmark picture is on it (probe pixels
 * read back from the screen), when it goes (UnmapNotify or DestroyNotify), when the
 * program ends, and what the program used (wait4's rusage; /proc while it shows).
 *
 *   observer [--size WxH] [--picture WxH] [--near N] [--until shown|gone] [--timeout MS] [--server NAME] [--no-picture]
 *            [--flat] [--wm-state] -- PROGRAM [ARGS...]
 *
 *   --size WxH     the window watched is the first top-level window of this size to be
 *                  mapped, and the picture looked for is pattern.h's picture of this size;
 *                  without it, the first top-level window mapped, and no picture is looked for
 *   --no-picture   do not look for the picture (the window is still chosen by its size)
 *   --picture WxH  the picture is pattern.h's picture of this size, shown scaled to fill
 *                  the window: each probe is compared with the picture's pixel under it
 *   --flat         the picture looked for is flat_png.c's opaque gradient of that size
 *                  (pattern.h's flat_pixel) instead of the patterned one
 *   --near N       a probe matches when each channel is within N of the picture's
 *   --until shown  end the program (SIGKILL to its process group) once the picture is seen
 *   --until gone   wait for the window to go and the program to end (the default)
 *   --timeout MS   end the program after MS milliseconds whatever happened (default 60000)
 *   --server NAME  also count the CPU, while the window shows, of the process whose name
 *                  starts with NAME that serves the window's process (wineserver: the
 *                  same WINEPREFIX)
 *   --wm-state     once the window is mapped, set its WM_STATE to NormalState, the one
 *                  thing a window manager does that Wine waits for: without it, Wine
 *                  waits 2 s for a manager before it hides a window it showed
 *
 * Prints one line of name=value figures; times in milliseconds from just before the
 * fork, -1 for what was not seen:
 *   map picture gone exit   the moments above
 *   shown                   gone - map: how long the window was mapped
 *   cpu maxrss              user + system CPU (ms) and peak resident memory (KB) of the
 *                           program, from wait4
 *   showcpu servercpu       CPU (ms) of the window's process (its _NET_WM_PID, else the
 *                           program) and of the --server process between map and gone
 *   status                  the exit status, or 128 + the signal that ended it */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "pattern.h"
#include "process_cpu.h"

enum {
  PROBES = 5,
  PROBE_EIGHTHS = 8,     /* probes sit 1/8 and 7/8 of the way across and down, and at the centre */
  DEFAULT_TIMEOUT_MS = 60000,
  EXEC_FAILED = 127,
  SIGNALLED_BASE = 128,
  PATH_BYTES = 256,
  ENVIRON_BYTES = 1 << 16,
  CONNECT_TRIES = 50,
  WM_STATE_ITEMS = 2,
  WM_STATE_FORMAT = 32,
  NAME_BYTES = 64
};

static const long kNsPerMs = 1000000L;
static const long kNsPerSecond = 1000000000L;
/* While the window is mapped without its picture, the screen is read this often. */
static const long kProbeEveryNs = 200000L;
static const uint32_t kRgbMask = 0xFFFFFFu;
static const long kConnectPauseNs = 20000000L;
static const long kGoneGraceNs = 1000000000L;

typedef struct {
  int width, height;               /* 0: any window, no picture looked for */
  int pictureWidth, pictureHeight; /* the picture scaled to the window; 0: the window's size */
  int near;                        /* how far a channel may be from the picture's */
  int untilShown;
  int noPicture;
  int flat;
  int wmState;
  long timeoutMs;
  const char* serverName;
  char** program;
} Options;

typedef struct {
  double map, picture, gone, exit;
  long showCpuMs, serverCpuMs;
} Moments;

static int xErrors = 0;
static int CountError(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  ++xErrors;
  return 0;
}

static long NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long)t.tv_sec * kNsPerSecond + t.tv_nsec;
}

static double SinceMs(long startNs, long nowNs) { return (double)(nowNs - startNs) / (double)kNsPerMs; }

static void Usage(const char* self) {
  fprintf(stderr,
          "usage: %s [--size WxH] [--picture WxH] [--near N] [--until shown|gone] [--timeout MS] [--server NAME] "
          "[--no-picture] [--flat] [--wm-state] -- "
          "PROGRAM [ARGS...]\n",
          self);
  exit(2);
}

static Options ParseOptions(int argc, char** argv) {
  Options o = {0, 0, 0, 0, 0, 0, 0, 0, 0, DEFAULT_TIMEOUT_MS, NULL, NULL};
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (strcmp(argv[i], "--no-picture") == 0) {
      o.noPicture = 1;
      continue;
    }
    if (strcmp(argv[i], "--flat") == 0) {
      o.flat = 1;
      continue;
    }
    if (strcmp(argv[i], "--wm-state") == 0) {
      o.wmState = 1;
      continue;
    }
    if (i + 1 >= argc) Usage(argv[0]);
    if (strcmp(argv[i], "--size") == 0) {
      if (sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0) Usage(argv[0]);
    } else if (strcmp(argv[i], "--picture") == 0) {
      if (sscanf(argv[++i], "%dx%d", &o.pictureWidth, &o.pictureHeight) != 2 || o.pictureWidth <= 0 ||
          o.pictureHeight <= 0)
        Usage(argv[0]);
    } else if (strcmp(argv[i], "--near") == 0) {
      o.near = (int)strtol(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "--until") == 0) {
      ++i;
      if (strcmp(argv[i], "shown") == 0) {
        o.untilShown = 1;
      } else if (strcmp(argv[i], "gone") != 0) {
        Usage(argv[0]);
      }
    } else if (strcmp(argv[i], "--timeout") == 0) {
      o.timeoutMs = strtol(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "--server") == 0) {
      o.serverName = argv[++i];
    } else {
      Usage(argv[0]);
    }
  }
  if (i >= argc) Usage(argv[0]);
  o.program = argv + i;
  return o;
}

/* The value of NAME in a process's environment, copied to out; empty when absent. */
static void EnvironmentValue(pid_t pid, const char* name, char* out, size_t outSize) {
  out[0] = '\0';
  char path[PATH_BYTES];
  snprintf(path, sizeof path, "/proc/%d/environ", (int)pid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return;
  static char buffer[ENVIRON_BYTES];
  const size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = '\0';
  const size_t nameLength = strlen(name);
  for (size_t at = 0; at < n; at += strlen(buffer + at) + 1) {
    if (strncmp(buffer + at, name, nameLength) == 0 && buffer[at + nameLength] == '=') {
      snprintf(out, outSize, "%s", buffer + at + nameLength + 1);
      return;
    }
  }
}

/* The process whose name starts with name and whose WINEPREFIX is the same as
 * client's; 0 when none. */
static pid_t ServerOf(pid_t client, const char* name) {
  char prefix[PATH_BYTES * 4];
  EnvironmentValue(client, "WINEPREFIX", prefix, sizeof prefix);
  DIR* proc = opendir("/proc");
  if (proc == NULL) return 0;
  pid_t found = 0;
  for (struct dirent* e; found == 0 && (e = readdir(proc)) != NULL;) {
    const pid_t pid = (pid_t)strtol(e->d_name, NULL, 10);
    if (pid <= 0) continue;
    char path[PATH_BYTES];
    char comm[NAME_BYTES] = "";
    snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL) continue;
    const int got = fgets(comm, sizeof comm, f) != NULL;
    fclose(f);
    if (!got) continue;
    comm[strcspn(comm, "\n")] = '\0';
    if (strncmp(comm, name, strlen(name)) != 0) continue;
    char theirs[PATH_BYTES * 4];
    EnvironmentValue(pid, "WINEPREFIX", theirs, sizeof theirs);
    if (strcmp(theirs, prefix) == 0) found = pid;
  }
  closedir(proc);
  return found;
}

/* The _NET_WM_PID the window's owner announced, or 0. */
static pid_t WindowPid(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = NULL;
  const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
  pid_t pid = 0;
  if (XGetWindowProperty(d, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      data != NULL) {
    if (type == XA_CARDINAL && format == 32 && items == 1) pid = (pid_t)(*(unsigned long*)data);
    XFree(data);
  }
  return pid;
}

/* What a window manager writes on a window it manages and shows (ICCCM 4.1.3.1):
 * WM_STATE NormalState, no icon window. */
static void SetNormalState(Display* d, Window w) {
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  const long state[WM_STATE_ITEMS] = {NormalState, None};
  XChangeProperty(d, w, wmState, wmState, WM_STATE_FORMAT, PropModeReplace, (const unsigned char*)state,
                  WM_STATE_ITEMS);
  XFlush(d);
}

static int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

/* Whether two colours differ by at most near in every channel. */
static int Near(uint32_t a, uint32_t b, int near) {
  for (int shift = 0; shift <= PATTERN_RED_SHIFT; shift += PATTERN_GREEN_SHIFT) {
    const int d = (int)(a >> shift & PATTERN_CHANNEL_MAX) - (int)(b >> shift & PATTERN_CHANNEL_MAX);
    if (d > near || d < -near) return 0;
  }
  return 1;
}

/* True when every probe of the window reads back the picture's colour on the screen:
 * the picture's pixel under the probe's centre, where the picture is scaled to the window. */
static int PictureShown(Display* d, Window root, Window w, int width, int height, const Options* o) {
  const int pictureWidth = o->pictureWidth > 0 ? o->pictureWidth : width;
  const int pictureHeight = o->pictureHeight > 0 ? o->pictureHeight : height;
  int left = 0, top = 0;
  Window child = None;
  const int before = xErrors;
  if (!XTranslateCoordinates(d, w, root, 0, 0, &left, &top, &child) || xErrors != before) return 0;
  const int probeX[PROBES] = {width / PROBE_EIGHTHS, width * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS, width / 2,
                              width / PROBE_EIGHTHS, width * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS};
  const int probeY[PROBES] = {height / PROBE_EIGHTHS, height / PROBE_EIGHTHS, height / 2,
                              height * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS,
                              height * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS};
  for (int i = 0; i < PROBES; ++i) {
    XImage* image = XGetImage(d, root, left + probeX[i], top + probeY[i], 1, 1, AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const uint32_t rgb = (uint32_t)((pixel & image->red_mask) >> ShiftOf(image->red_mask) << PATTERN_RED_SHIFT |
                                    (pixel & image->green_mask) >> ShiftOf(image->green_mask) << PATTERN_GREEN_SHIFT |
                                    (pixel & image->blue_mask) >> ShiftOf(image->blue_mask));
    XDestroyImage(image);
    const int px = (2 * probeX[i] + 1) * pictureWidth / (2 * width);
    const int py = (2 * probeY[i] + 1) * pictureHeight / (2 * height);
    const uint32_t expected =
        o->flat ? flat_pixel(py, pictureHeight) : pattern_pixel(px, py, pictureWidth, pictureHeight);
    if (!Near(rgb & kRgbMask, expected, o->near)) return 0;
  }
  return 1;
}

/* The program being watched, for the signal handler: it ends with the observer. */
static volatile pid_t launched = 0;

static void EndWithProgram(int signalNumber) {
  if (launched > 0) kill(-launched, SIGKILL);
  _exit(SIGNALLED_BASE + signalNumber);
}

static pid_t Launch(char** program) {
  const pid_t pid = fork();
  if (pid == 0) {
    /* Its own process group, so a program that starts others is ended whole. */
    setpgid(0, 0);
    execvp(program[0], program);
    fprintf(stderr, "observer: cannot run %s: %s\n", program[0], strerror(errno));
    _exit(EXEC_FAILED);
  }
  /* Set on both sides of the fork, so the group exists before either goes on. */
  if (pid > 0) setpgid(pid, pid);
  launched = pid;
  return pid;
}

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  /* A busy server may refuse a connection now and then: a few more tries. */
  Display* d = XOpenDisplay(NULL);
  for (int tries = 1; d == NULL && tries < CONNECT_TRIES; ++tries) {
    const struct timespec pause = {0, kConnectPauseNs};
    nanosleep(&pause, NULL);
    d = XOpenDisplay(NULL);
  }
  if (d == NULL) {
    fprintf(stderr, "observer: no display\n");
    return 2;
  }
  XSetErrorHandler(CountError);
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);

  Moments m = {-1, -1, -1, -1, -1, -1};
  const long startNs = NowNs();
  signal(SIGINT, EndWithProgram);
  signal(SIGTERM, EndWithProgram);
  signal(SIGHUP, EndWithProgram);
  const pid_t child = Launch(o.program);
  if (child < 0) return 2;
  const int childFd = (int)syscall(SYS_pidfd_open, child, 0);
  if (childFd < 0) {
    fprintf(stderr, "observer: pidfd_open: %s\n", strerror(errno));
    return 2;
  }

  Window watched = None;
  pid_t owner = 0, server = 0;
  long ownerCpuAtMap = -1, serverCpuAtMap = -1;
  int status = -1;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  int killed = 0;
  long exitNs = 0;

  /* The program's exit can be seen before the DestroyNotify of its window, which the
   * server sends as it closes the program's connection: a little longer for it. */
  while (status < 0 || (watched != None && m.gone < 0 && !o.untilShown && NowNs() - exitNs < kGoneGraceNs)) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      const long now = NowNs();
      if (e.type == MapNotify && e.xmap.event == root && watched == None) {
        XWindowAttributes a;
        const int before = xErrors;
        if (!XGetWindowAttributes(d, e.xmap.window, &a) || xErrors != before) continue;
        if (o.width != 0 && (a.width != o.width || a.height != o.height)) continue;
        watched = e.xmap.window;
        m.map = SinceMs(startNs, now);
        owner = WindowPid(d, watched);
        if (owner == 0) owner = child;
        ownerCpuAtMap = ProcessCpuMs(owner);
        if (o.wmState) SetNormalState(d, watched);
        if (o.serverName != NULL) {
          server = ServerOf(owner, o.serverName);
          serverCpuAtMap = ProcessCpuMs(server);
        }
      } else if (watched != None && m.gone < 0 &&
                 ((e.type == UnmapNotify && e.xunmap.event == root && e.xunmap.window == watched) ||
                  (e.type == DestroyNotify && e.xdestroywindow.event == root && e.xdestroywindow.window == watched))) {
        m.gone = SinceMs(startNs, now);
        const long ownerCpu = ProcessCpuMs(owner);
        if (ownerCpu >= 0 && ownerCpuAtMap >= 0) m.showCpuMs = ownerCpu - ownerCpuAtMap;
        const long serverCpu = ProcessCpuMs(server);
        if (serverCpu >= 0 && serverCpuAtMap >= 0) m.serverCpuMs = serverCpu - serverCpuAtMap;
      }
    }
    const long now = NowNs();
    const int looking = watched != None && o.width != 0 && !o.noPicture && m.picture < 0 && m.gone < 0;
    if (looking && PictureShown(d, root, watched, o.width, o.height, &o)) {
      m.picture = SinceMs(startNs, NowNs());
      if (o.untilShown && !killed) {
        kill(-child, SIGKILL);
        killed = 1;
      }
    }
    if (!killed && SinceMs(startNs, now) > (double)o.timeoutMs) {
      fprintf(stderr, "observer: timed out after %ld ms\n", o.timeoutMs);
      kill(-child, SIGKILL);
      killed = 1;
    }
    /* A negative descriptor is passed over: once reaped, the program is not waited for. */
    struct pollfd ready[2] = {{ConnectionNumber(d), POLLIN, 0}, {status < 0 ? childFd : -1, POLLIN, 0}};
    const long waitNs = looking ? kProbeEveryNs : kNsPerSecond / 10;
    const struct timespec wait = {0, waitNs};
    if (XPending(d) == 0) ppoll(ready, 2, &wait, NULL);
    if (ready[1].revents & POLLIN) {
      int raw = 0;
      if (wait4(child, &raw, 0, &usage) == child) {
        exitNs = NowNs();
        m.exit = SinceMs(startNs, exitNs);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : SIGNALLED_BASE + WTERMSIG(raw);
      }
    }
  }
  const double cpuMs = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                       (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  /* Reaped before its window was seen to go: what it used since the map, from wait4. */
  if (m.gone >= 0 && m.showCpuMs < 0 && owner == child && ownerCpuAtMap >= 0) {
    m.showCpuMs = (long)cpuMs - ownerCpuAtMap;
  }
  const double shown = m.map >= 0 && m.gone >= 0 ? m.gone - m.map : -1;
  printf(
      "map=%.2f picture=%.2f gone=%.2f exit=%.2f shown=%.2f cpu=%.1f maxrss=%ld showcpu=%ld servercpu=%ld "
      "status=%d\n",
      m.map, m.picture, m.gone, m.exit, shown, cpuMs, usage.ru_maxrss, m.showCpuMs, m.serverCpuMs, status);
  XCloseDisplay(d);
  return 0;
}
