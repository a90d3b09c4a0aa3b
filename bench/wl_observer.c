/* Runs a program and watches what a Wayland compositor's output shows, through the
 * wlroots screen-copy interface: small rectangles around a few probe points of where
 * the benchmark picture is shown, centred on the output, copied frame after frame as
 * fast as the compositor renders them. The program may show through the compositor
 * itself or through its X server (XWayland): the output shows both.
 *
 *   wl_observer [--display NAME] --size WxH [--picture WxH] [--at X,Y] [--near N]
 *               [--until shown|gone] [--timeout MS] [--user NAME] [--server PID] -- PROGRAM [ARGS...]
 *
 *   --display NAME  the compositor the observer watches (a socket name in
 *                   XDG_RUNTIME_DIR, or a path); default WAYLAND_DISPLAY. The program
 *                   gets the observer's environment as it is, so it may be given
 *                   another way to the screen (DISPLAY alone) than the observer's
 *   --size WxH      the picture's size on the output, in its logical pixels; the
 *                   picture is pattern.h's picture of this size, unless --picture
 *   --picture WxH   the picture is pattern.h's picture of this size, shown scaled to fill
 *                   the --size area at the output's pixels (an @2x picture of twice the
 *                   size at scale 2 shows pixel for pixel): each probe is compared with
 *                   the picture's pixel under it
 *   --at X,Y        its top left corner on the output; default centred on the output
 *   --near N        a probe shows the picture when each channel is within N of the
 *                   picture's (default 0)
 *   --until shown   end the program (SIGKILL to its process group) once the picture is
 *                   seen (the default)
 *   --until gone    wait until the probes show what they showed before the start again
 *                   (the picture gone) and the program ends
 *   --timeout MS    end the program after MS milliseconds whatever happened (default 60000)
 *   --user NAME     run the program as this user (its groups too): the observer runs as
 *                   root, the compositor and its X server as a user of their own
 *   --server PID    also count the CPU of this process (the compositor) while the
 *                   picture shows
 *
 * The picture may sit a pixel or two off the centre (rounding): each probe rectangle
 * reaches REACH (2) logical pixels around its point, and the picture is seen when all
 * probes match it at one and the same offset. At an output scale s the copies are s
 * times as many pixels across (integer scales up to MAX_SCALE).
 *
 * Prints one line of name=value figures; times in milliseconds from just before the
 * fork to the presentation time of the frame (the compositor's clock, CLOCK_MONOTONIC),
 * -1 for what was not seen:
 *   first      the first frame whose probes differ from what they showed before the start
 *   picture    the first frame showing the picture (all probes within --near)
 *   last       the last frame showing the picture
 *   gone       the first frame after first whose probes are as before the start again
 *   shown      gone - first
 *   exit       when the program ended
 *   frames     frames copied while the program ran; frame_ms the mean time between them
 *   cpu maxrss user + system CPU (ms) and peak resident memory (KB) of the program, from wait4
 *   showcpu    CPU (ms) of the program between first and gone (its /proc stat, in
 *              clock ticks); servercpu the same of the --server process
 *   settle     frames that still showed the picture (of a run before) before the start
 *   status     the exit status, or 128 + the signal that ended it */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "pattern.h"
#include "process_cpu.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

enum {
  PROBES = 5,
  PROBE_EIGHTHS = 8, /* probes sit 1/8 and 7/8 of the way across and down, and at the centre */
  REACH = 2,         /* pixels each probe rectangle reaches around its point */
  SIDE = 2 * REACH + 1,
  MAX_SCALE = 4,
  DEFAULT_TIMEOUT_MS = 60000,
  EXEC_FAILED = 127,
  SIGNALLED_BASE = 128,
  OUTPUT_VERSION = 2,
  SCREENCOPY_VERSION = 1, /* the copy follows the buffer event: nothing later is needed */
  BYTES_PER_PIXEL = 4,
  PATH_BYTES = 256
};

static const long kNsPerMs = 1000000L;
static const long kNsPerSecond = 1000000000L;
/* How long a poll waits at most, so the timeout and the program's end are seen. */
static const int kPollMs = 50;
static const uint32_t kRgbMask = 0xFFFFFFu;
/* The program's end can come before the frame without its picture: a little longer for it. */
static const long kGoneGraceNs = 1000000000L;
/* How long a picture left by the run before may take to go before the start. */
static const long kSettleNs = 2000000000L;

typedef struct {
  const char* display;
  int width, height;               /* on the output, logical */
  int pictureWidth, pictureHeight; /* the picture shown there */
  int atX, atY, placed;
  int near;
  int untilGone;
  long timeoutMs;
  const char* user;
  pid_t server;
  char** program;
} Options;

/* One probe: its point on the picture, its rectangle's copy and the frame copying it. */
typedef struct {
  int x, y; /* on the picture */
  struct zwlr_screencopy_frame_v1* frame;
  struct wl_buffer* buffer;
  uint8_t* pixels;
  size_t bytes;
  uint32_t format, width, height, stride, flags;
  int done, failed;
  long presentedNs;
  uint32_t expected;                                    /* the picture's colour at the point */
  uint32_t before[SIDE * MAX_SCALE * SIDE * MAX_SCALE]; /* what the rectangle showed before the start */
} Probe;

typedef struct {
  struct wl_display* display;
  struct wl_registry* registry;
  struct wl_shm* shm;
  struct wl_output* output;
  struct zwlr_screencopy_manager_v1* screencopy;
  int modeWidth, modeHeight, scale;
  Probe probes[PROBES];
} Watch;

static long NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long)t.tv_sec * kNsPerSecond + t.tv_nsec;
}

static double SinceMs(long startNs, long nowNs) { return (double)(nowNs - startNs) / (double)kNsPerMs; }

static void Usage(const char* self) {
  fprintf(
      stderr,
      "usage: %s [--display NAME] --size WxH [--picture WxH] [--at X,Y] [--near N] [--until shown|gone] [--timeout MS] "
      "[--user NAME] [--server PID] -- PROGRAM [ARGS...]\n",
      self);
  exit(2);
}

static Options ParseOptions(int argc, char** argv) {
  Options o = {NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, DEFAULT_TIMEOUT_MS, NULL, 0, NULL};
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (i + 1 >= argc) Usage(argv[0]);
    const char* value = argv[++i];
    if (strcmp(argv[i - 1], "--display") == 0) {
      o.display = value;
    } else if (strcmp(argv[i - 1], "--size") == 0) {
      if (sscanf(value, "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0) Usage(argv[0]);
    } else if (strcmp(argv[i - 1], "--picture") == 0) {
      if (sscanf(value, "%dx%d", &o.pictureWidth, &o.pictureHeight) != 2 || o.pictureWidth <= 0 || o.pictureHeight <= 0)
        Usage(argv[0]);
    } else if (strcmp(argv[i - 1], "--at") == 0) {
      if (sscanf(value, "%d,%d", &o.atX, &o.atY) != 2) Usage(argv[0]);
      o.placed = 1;
    } else if (strcmp(argv[i - 1], "--near") == 0) {
      o.near = (int)strtol(value, NULL, 10);
    } else if (strcmp(argv[i - 1], "--until") == 0) {
      if (strcmp(value, "gone") == 0) {
        o.untilGone = 1;
      } else if (strcmp(value, "shown") != 0) {
        Usage(argv[0]);
      }
    } else if (strcmp(argv[i - 1], "--timeout") == 0) {
      o.timeoutMs = strtol(value, NULL, 10);
    } else if (strcmp(argv[i - 1], "--user") == 0) {
      o.user = value;
    } else if (strcmp(argv[i - 1], "--server") == 0) {
      o.server = (pid_t)strtol(value, NULL, 10);
    } else {
      Usage(argv[0]);
    }
  }
  if (i >= argc || o.width == 0) Usage(argv[0]);
  if (o.pictureWidth == 0) {
    o.pictureWidth = o.width;
    o.pictureHeight = o.height;
  }
  o.program = argv + i;
  return o;
}

/* --- the compositor's globals ------------------------------------------------------ */

static void OutputGeometry(void* data, struct wl_output* o, int32_t x, int32_t y, int32_t mmWidth, int32_t mmHeight,
                           int32_t subpixel, const char* make, const char* model, int32_t transform) {
  (void)data, (void)o, (void)x, (void)y, (void)mmWidth, (void)mmHeight, (void)subpixel, (void)make, (void)model,
      (void)transform;
}

static void OutputMode(void* data, struct wl_output* o, uint32_t flags, int32_t width, int32_t height,
                       int32_t refresh) {
  (void)o, (void)refresh;
  Watch* w = data;
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    w->modeWidth = width;
    w->modeHeight = height;
  }
}

static void OutputDone(void* data, struct wl_output* o) { (void)data, (void)o; }

static void OutputScale(void* data, struct wl_output* o, int32_t factor) {
  (void)o;
  ((Watch*)data)->scale = factor;
}

/* Bound at version 2: the later events (name, description) never come. */
static const struct wl_output_listener kOutputListener = {
    .geometry = OutputGeometry, .mode = OutputMode, .done = OutputDone, .scale = OutputScale};

static uint32_t Lower(uint32_t a, uint32_t b) { return a < b ? a : b; }

static void Global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  Watch* w = data;
  if (strcmp(interface, wl_shm_interface.name) == 0) {
    w->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, wl_output_interface.name) == 0 && w->output == NULL) {
    /* The first output: a headless compositor here has one. */
    w->output = wl_registry_bind(registry, name, &wl_output_interface, Lower(version, OUTPUT_VERSION));
    wl_output_add_listener(w->output, &kOutputListener, w);
  } else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
    w->screencopy =
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, Lower(version, SCREENCOPY_VERSION));
  }
}

static void GlobalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener kRegistryListener = {Global, GlobalRemove};

/* --- one probe's copy ---------------------------------------------------------------- */

/* A wl_shm buffer of the size the compositor asks for, made once and used for every
 * copy of the probe while the size stays. */
static int MakeBuffer(Watch* w, Probe* p, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
  const size_t bytes = (size_t)stride * height;
  if (p->buffer != NULL && p->format == format && p->width == width && p->height == height && p->stride == stride) {
    return 1;
  }
  if (p->buffer != NULL) {
    wl_buffer_destroy(p->buffer);
    munmap(p->pixels, p->bytes);
    p->buffer = NULL;
  }
  const int fd = memfd_create("wl-observer-probe", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0) {
    if (fd >= 0) close(fd);
    return 0;
  }
  void* pixels = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return 0;
  }
  struct wl_shm_pool* pool = wl_shm_create_pool(w->shm, fd, (int32_t)bytes);
  p->buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)width, (int32_t)height, (int32_t)stride, format);
  wl_shm_pool_destroy(pool);
  close(fd);
  p->pixels = pixels;
  p->bytes = bytes;
  p->format = format;
  p->width = width;
  p->height = height;
  p->stride = stride;
  return 1;
}

static Watch* watchOfProbes = NULL; /* the one watch, for the frame listeners */

static void FrameBuffer(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width,
                        uint32_t height, uint32_t stride) {
  Probe* p = data;
  if (!MakeBuffer(watchOfProbes, p, format, width, height, stride)) {
    p->failed = 1;
    p->done = 1;
    return;
  }
  zwlr_screencopy_frame_v1_copy(frame, p->buffer);
}

static void FrameFlags(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t flags) {
  (void)frame;
  ((Probe*)data)->flags = flags;
}

static void FrameReady(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t secondsHigh, uint32_t secondsLow,
                       uint32_t ns) {
  (void)frame;
  Probe* p = data;
  const uint64_t seconds = (uint64_t)secondsHigh << 32 | secondsLow;
  p->presentedNs = (long)seconds * kNsPerSecond + (long)ns;
  p->done = 1;
}

static void FrameFailed(void* data, struct zwlr_screencopy_frame_v1* frame) {
  (void)frame;
  Probe* p = data;
  p->failed = 1;
  p->done = 1;
}

static void FrameDamage(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height) {
  (void)data, (void)frame, (void)x, (void)y, (void)width, (void)height;
}

static void FrameDmabuf(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width,
                        uint32_t height) {
  (void)data, (void)frame, (void)format, (void)width, (void)height;
}

static void FrameBufferDone(void* data, struct zwlr_screencopy_frame_v1* frame) { (void)data, (void)frame; }

static const struct zwlr_screencopy_frame_v1_listener kFrameListener = {
    FrameBuffer, FrameFlags, FrameReady, FrameFailed, FrameDamage, FrameDmabuf, FrameBufferDone};

/* The colour (0x00RRGGBB) the probe's copy shows at (dx, dy) of its rectangle. */
static uint32_t ProbePixel(const Probe* p, int dx, int dy) {
  const uint32_t row =
      (p->flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) ? p->height - 1 - (uint32_t)dy : (uint32_t)dy;
  uint32_t pixel;
  memcpy(&pixel, p->pixels + (size_t)row * p->stride + (size_t)dx * BYTES_PER_PIXEL, sizeof pixel);
  if (p->format == WL_SHM_FORMAT_XBGR8888 || p->format == WL_SHM_FORMAT_ABGR8888) {
    /* Red in the low byte: turned to the picture's order. */
    pixel = (pixel & 0xFFu) << PATTERN_RED_SHIFT | (pixel & 0xFF00u) | (pixel >> PATTERN_RED_SHIFT & 0xFFu);
  }
  return pixel & kRgbMask;
}

/* --- frames -------------------------------------------------------------------------- */

typedef struct {
  long presentedNs; /* the frame's presentation time; 0 when a copy failed */
  int same;         /* every probe shows what it showed before the start */
  int picture;      /* every probe shows the picture at one offset */
} Frame;

/* Asks for the next frame of every probe's rectangle at once: the compositor copies
 * them all from the one frame it renders next. */
static void AskFrame(Watch* w, int left, int top) {
  for (int i = 0; i < PROBES; ++i) {
    Probe* p = &w->probes[i];
    p->done = p->failed = 0;
    p->frame = zwlr_screencopy_manager_v1_capture_output_region(w->screencopy, 0, w->output, left + p->x - REACH,
                                                                top + p->y - REACH, SIDE, SIDE);
    zwlr_screencopy_frame_v1_add_listener(p->frame, &kFrameListener, p);
  }
  wl_display_flush(w->display);
}

static int FrameDone(const Watch* w) {
  for (int i = 0; i < PROBES; ++i) {
    if (!w->probes[i].done) return 0;
  }
  return 1;
}

/* Whether two colours differ by at most near in every channel. */
static int Near(uint32_t a, uint32_t b, int near) {
  for (int shift = 0; shift <= PATTERN_RED_SHIFT; shift += PATTERN_GREEN_SHIFT) {
    const int d = (int)(a >> shift & PATTERN_CHANNEL_MAX) - (int)(b >> shift & PATTERN_CHANNEL_MAX);
    if (d > near || d < -near) return 0;
  }
  return 1;
}

static Frame ReadFrame(Watch* w, const Options* o) {
  Frame f = {0, 1, 0};
  const uint32_t side = (uint32_t)(SIDE * w->scale);
  for (int i = 0; i < PROBES; ++i) {
    Probe* p = &w->probes[i];
    zwlr_screencopy_frame_v1_destroy(p->frame);
    p->frame = NULL;
    if (p->failed || p->width != side || p->height != side) {
      f.presentedNs = 0;
      f.same = 0;
      return f;
    }
    if (p->presentedNs > f.presentedNs) f.presentedNs = p->presentedNs;
    for (int dy = 0; dy < (int)side; ++dy) {
      for (int dx = 0; dx < (int)side; ++dx) {
        if (ProbePixel(p, dx, dy) != p->before[dy * (int)side + dx]) f.same = 0;
      }
    }
  }
  const int reach = REACH * w->scale;
  for (int oy = -reach; oy <= reach && !f.picture; ++oy) {
    for (int ox = -reach; ox <= reach && !f.picture; ++ox) {
      int all = 1;
      for (int i = 0; i < PROBES && all; ++i) {
        const Probe* p = &w->probes[i];
        all = Near(ProbePixel(p, reach + ox, reach + oy), p->expected, o->near);
      }
      f.picture = all;
    }
  }
  return f;
}

/* Reads and dispatches what the compositor sent, waiting at most waitMs for it, and
 * watching the program's pidfd beside it; returns whether the program has ended. */
static int Pump(struct wl_display* d, int childFd, int waitMs) {
  while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
  wl_display_flush(d);
  struct pollfd ready[2] = {{wl_display_get_fd(d), POLLIN, 0}, {childFd, POLLIN, 0}};
  if (poll(ready, 2, waitMs) > 0 && (ready[0].revents & POLLIN)) {
    wl_display_read_events(d);
  } else {
    wl_display_cancel_read(d);
  }
  wl_display_dispatch_pending(d);
  return childFd >= 0 && (ready[1].revents & POLLIN);
}

/* --- the program --------------------------------------------------------------------- */

static volatile pid_t launched = 0;

static void EndWithProgram(int signalNumber) {
  if (launched > 0) kill(-launched, SIGKILL);
  _exit(SIGNALLED_BASE + signalNumber);
}

static pid_t Launch(char** program, const struct passwd* user) {
  const pid_t pid = fork();
  if (pid == 0) {
    /* Its own process group, so a program that starts others is ended whole. */
    setpgid(0, 0);
    if (user != NULL &&
        (initgroups(user->pw_name, user->pw_gid) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) {
      fprintf(stderr, "wl_observer: cannot become %s: %s\n", user->pw_name, strerror(errno));
      _exit(EXEC_FAILED);
    }
    execvp(program[0], program);
    fprintf(stderr, "wl_observer: cannot run %s: %s\n", program[0], strerror(errno));
    _exit(EXEC_FAILED);
  }
  /* Set on both sides of the fork, so the group exists before either goes on. */
  if (pid > 0) setpgid(pid, pid);
  launched = pid;
  return pid;
}

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  struct passwd* user = NULL;
  if (o.user != NULL && (user = getpwnam(o.user)) == NULL) {
    fprintf(stderr, "wl_observer: no user %s\n", o.user);
    return 2;
  }
  Watch w;
  memset(&w, 0, sizeof w);
  w.scale = 1;
  watchOfProbes = &w;
  w.display = wl_display_connect(o.display);
  if (w.display == NULL) {
    fprintf(stderr, "wl_observer: no compositor at %s\n", o.display != NULL ? o.display : "WAYLAND_DISPLAY");
    return 2;
  }
  fcntl(wl_display_get_fd(w.display), F_SETFD, FD_CLOEXEC);
  w.registry = wl_display_get_registry(w.display);
  wl_registry_add_listener(w.registry, &kRegistryListener, &w);
  wl_display_roundtrip(w.display);
  wl_display_roundtrip(w.display);
  if (w.shm == NULL || w.output == NULL || w.screencopy == NULL) {
    fprintf(stderr, "wl_observer: the compositor offers no wl_shm, output or zwlr_screencopy_manager_v1\n");
    return 2;
  }
  if (w.scale < 1 || w.scale > MAX_SCALE) {
    fprintf(stderr, "wl_observer: the output is at scale %d; scales 1 to %d are watched\n", w.scale, MAX_SCALE);
    return 2;
  }
  const int left = o.placed ? o.atX : (w.modeWidth / w.scale - o.width) / 2;
  const int top = o.placed ? o.atY : (w.modeHeight / w.scale - o.height) / 2;
  const uint32_t side = (uint32_t)(SIDE * w.scale);
  const int probeX[PROBES] = {o.width / PROBE_EIGHTHS, o.width * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS, o.width / 2,
                              o.width / PROBE_EIGHTHS, o.width * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS};
  const int probeY[PROBES] = {o.height / PROBE_EIGHTHS, o.height / PROBE_EIGHTHS, o.height / 2,
                              o.height * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS,
                              o.height * (PROBE_EIGHTHS - 1) / PROBE_EIGHTHS};
  for (int i = 0; i < PROBES; ++i) {
    Probe* p = &w.probes[i];
    p->x = probeX[i];
    p->y = probeY[i];
    /* The picture's pixel under the output pixel that starts the probe's logical pixel. */
    const int px = (int)(((long)(2 * probeX[i] * w.scale) + 1) * o.pictureWidth / (2L * o.width * w.scale));
    const int py = (int)(((long)(2 * probeY[i] * w.scale) + 1) * o.pictureHeight / (2L * o.height * w.scale));
    p->expected = pattern_pixel(px, py, o.pictureWidth, o.pictureHeight);
  }

  /* What the probes show before the start: the picture is gone when they show it again.
   * The picture of a run just ended may still show for a frame or two while the
   * compositor takes its surface down: frames are copied until it has gone. */
  const long settleStartNs = NowNs();
  int settle = 0;
  for (;; ++settle) {
    AskFrame(&w, left, top);
    while (!FrameDone(&w)) {
      if (wl_display_dispatch(w.display) < 0) {
        fprintf(stderr, "wl_observer: the compositor went away\n");
        return 2;
      }
    }
    for (int i = 0; i < PROBES; ++i) {
      Probe* p = &w.probes[i];
      if (p->failed || p->width != side || p->height != side) {
        fprintf(stderr, "wl_observer: the output cannot be copied at the picture's place (%dx%d at %d,%d)\n", o.width,
                o.height, left, top);
        return 2;
      }
      for (int dy = 0; dy < (int)side; ++dy) {
        for (int dx = 0; dx < (int)side; ++dx) p->before[dy * (int)side + dx] = ProbePixel(p, dx, dy);
      }
    }
    if (!ReadFrame(&w, &o).picture) break;
    if (NowNs() - settleStartNs > kSettleNs) {
      fprintf(stderr, "wl_observer: the picture already shows before the program starts\n");
      return 2;
    }
  }

  double first = -1, picture = -1, last = -1, gone = -1, exitMs = -1;
  long frames = 0, firstFrameNs = 0, lastFrameNs = 0;
  const long startNs = NowNs();
  signal(SIGINT, EndWithProgram);
  signal(SIGTERM, EndWithProgram);
  signal(SIGHUP, EndWithProgram);
  const pid_t child = Launch(o.program, user);
  if (child < 0) return 2;
  const int childFd = (int)syscall(SYS_pidfd_open, child, 0);
  if (childFd < 0) {
    fprintf(stderr, "wl_observer: pidfd_open: %s\n", strerror(errno));
    kill(-child, SIGKILL);
    return 2;
  }

  long cpuAtFirst = -1, serverAtFirst = -1, showCpu = -1, serverCpu = -1;
  int status = -1, killed = 0;
  long exitNs = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  AskFrame(&w, left, top);
  /* Frames are copied until the picture is seen (--until shown), or until it is gone
   * and the program has ended. */
  for (;;) {
    const int ended = status < 0 ? Pump(w.display, childFd, kPollMs) : 0;
    if (ended) {
      int raw = 0;
      if (wait4(child, &raw, 0, &usage) == child) {
        exitNs = NowNs();
        exitMs = SinceMs(startNs, exitNs);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : SIGNALLED_BASE + WTERMSIG(raw);
      }
    }
    if (status >= 0 && (!o.untilGone || killed || gone >= 0 || first < 0 || NowNs() - exitNs > kGoneGraceNs)) break;
    if (status >= 0) Pump(w.display, -1, kPollMs);
    if (wl_display_get_error(w.display) != 0) {
      fprintf(stderr, "wl_observer: the compositor went away\n");
      break;
    }
    if (!killed && SinceMs(startNs, NowNs()) > (double)o.timeoutMs) {
      fprintf(stderr, "wl_observer: timed out after %ld ms\n", o.timeoutMs);
      kill(-child, SIGKILL);
      killed = 1;
    }
    if (!FrameDone(&w)) continue;
    const Frame f = ReadFrame(&w, &o);
    AskFrame(&w, left, top);
    if (f.presentedNs == 0) continue;
    /* A presentation time from before the start (another clock) is taken as the
     * moment the copy came. */
    const long at = f.presentedNs >= startNs && f.presentedNs <= NowNs() ? f.presentedNs : NowNs();
    if (status < 0) {
      ++frames;
      if (firstFrameNs == 0) firstFrameNs = at;
      lastFrameNs = at;
    }
    if (!f.same && first < 0) {
      first = SinceMs(startNs, at);
      cpuAtFirst = status < 0 ? ProcessCpuMs(child) : -1;
      serverAtFirst = ProcessCpuMs(o.server);
    }
    if (f.picture) {
      if (picture < 0) picture = SinceMs(startNs, at);
      last = SinceMs(startNs, at);
    }
    if (f.same && first >= 0 && gone < 0) {
      gone = SinceMs(startNs, at);
      const long cpu = status < 0 ? ProcessCpuMs(child) : -1;
      if (cpu >= 0 && cpuAtFirst >= 0) showCpu = cpu - cpuAtFirst;
      const long server = ProcessCpuMs(o.server);
      if (server >= 0 && serverAtFirst >= 0) serverCpu = server - serverAtFirst;
    }
    if (picture >= 0 && !o.untilGone && !killed) {
      kill(-child, SIGKILL);
      killed = 1;
    }
  }
  if (status < 0) {
    /* The compositor went away with the program still running. */
    kill(-child, SIGKILL);
    int raw = 0;
    if (wait4(child, &raw, 0, &usage) == child) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : SIGNALLED_BASE + WTERMSIG(raw);
    }
  }
  const double cpuMs = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                       (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  /* Reaped before its picture was seen to go: what it used since the first frame, from wait4. */
  if (showCpu < 0 && cpuAtFirst >= 0 && gone >= 0) showCpu = (long)cpuMs - cpuAtFirst;
  const double shown = first >= 0 && gone >= 0 ? gone - first : -1;
  const double frameMs = frames > 1 ? SinceMs(firstFrameNs, lastFrameNs) / (double)(frames - 1) : -1;
  printf(
      "first=%.2f picture=%.2f last=%.2f gone=%.2f shown=%.2f exit=%.2f frames=%ld frame_ms=%.2f cpu=%.1f "
      "maxrss=%ld showcpu=%ld servercpu=%ld settle=%d status=%d\n",
      first, picture, last, gone, shown, exitMs, frames, frameMs, cpuMs, usage.ru_maxrss, showCpu, serverCpu, settle,
      status);
  wl_display_disconnect(w.display);
  return 0;
}
