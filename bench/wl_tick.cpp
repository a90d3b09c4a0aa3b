// How long one tick of the self-drawn fade takes on Wayland at 1920 x 1080, timed from
// inside: the portable fade of a premultiplied picture to the tick's level into a
// wl_shm buffer (double-buffered, ARGB8888), then attach, damage and commit, as the
// Wayland program draws every level. A toplevel window shows the buffers, so the
// compositor composites each level as it would the splash. The ticks come on the
// schedule of a timer at the interval given (4 ms: splashtime 1), through the fade's
// levels (5 to 250, 255 down to 0: 102 levels) a few times over.
//   wl_tick [INTERVAL_MS] [FADES]      (WAYLAND_DISPLAY names the compositor)
// Prints the median, 95th percentile and largest time of the fade per tick, of the
// attach/damage/commit, of both, and of the wait for a free buffer, with the median's
// and the largest's share of the interval, and how many ticks began late.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "pixels/blend.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kStride = kWidth * 4;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
constexpr int kBuffers = 2;
constexpr double kDefaultIntervalMs = 4.0;
constexpr int kDefaultFades = 5;
constexpr int kFadeStep = 5;
constexpr int kOpaque = 255;
constexpr std::uint32_t kCompositorVersion = 4;  // wl_surface.damage_buffer
constexpr int kPercentile = 95;
constexpr int kPollMs = 1000;
// Content does not change the time taken; these only make every byte differ.
constexpr std::uint32_t kSeed = 0x9E3779B9u;
constexpr std::uint32_t kMultiplier = 1664525u;
constexpr std::uint32_t kIncrement = 1013904223u;
constexpr int kAlphaShift = 24;
constexpr std::uint32_t kChannel = 0xFF;
constexpr int kChannelShifts[] = {16, 8, 0};

using Clock = std::chrono::steady_clock;

struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  bool busy = false;
};

struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  bool configured = false;
  bool closed = false;
  Buffer buffers[kBuffers];
};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* c = static_cast<Client*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= kCompositorVersion) {
    c->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, kCompositorVersion));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    c->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {Ping};

void SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kSurface = {SurfaceConfigure};

void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; }
// Bound at version 1: the later events never come.
void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds, ToplevelCapabilities};

void Release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBuffer = {Release};

// Random premultiplied pixels: each colour at most its alpha.
std::vector<std::uint32_t> PremultipliedNoise() {
  std::vector<std::uint32_t> pixels(kPixels);
  std::uint32_t seed = kSeed;
  for (std::uint32_t& pixel : pixels) {
    seed = seed * kMultiplier + kIncrement;
    const std::uint32_t alpha = seed >> kAlphaShift;
    std::uint32_t out = alpha << kAlphaShift;
    for (const int shift : kChannelShifts) out |= ((seed >> (shift / 2) & kChannel) * alpha / kOpaque) << shift;
    pixel = out;
  }
  return pixels;
}

// The levels one fade draws, in order: up in steps to 250, then 255 down to 0.
std::vector<std::uint8_t> FadeLevels() {
  std::vector<std::uint8_t> levels;
  for (int level = kFadeStep; level < kOpaque; level += kFadeStep) levels.push_back(static_cast<std::uint8_t>(level));
  for (int level = kOpaque; level >= 0; level -= kFadeStep) levels.push_back(static_cast<std::uint8_t>(level));
  return levels;
}

bool MakeBuffers(Client& c) {
  const std::size_t bytes = kPixels * 4 * kBuffers;
  const int fd = memfd_create("wl-tick", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return false;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return false;
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<std::int32_t>(bytes));
  for (int i = 0; i < kBuffers; ++i) {
    Buffer& b = c.buffers[i];
    b.pixels = static_cast<std::uint32_t*>(memory) + kPixels * static_cast<std::size_t>(i);
    b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(kPixels * 4 * static_cast<std::size_t>(i)),
                                         kWidth, kHeight, kStride, WL_SHM_FORMAT_ARGB8888);
    wl_buffer_add_listener(b.buffer, &kBuffer, &b);
  }
  wl_shm_pool_destroy(pool);
  close(fd);
  return true;
}

// Dispatches what the compositor sent; waits up to waitMs for it. False when it went away.
bool Pump(wl_display* d, int waitMs) {
  while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
  wl_display_flush(d);
  pollfd ready = {wl_display_get_fd(d), POLLIN, 0};
  if (poll(&ready, 1, waitMs) > 0) {
    if (wl_display_read_events(d) != 0) return false;
  } else {
    wl_display_cancel_read(d);
  }
  return wl_display_dispatch_pending(d) >= 0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
  double median, high, largest;
};

Summary Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return {values[n / 2], values[std::min(n - 1, n * kPercentile / 100)], values[n - 1]};
}

}  // namespace

int main(int argc, char** argv) {
  const double intervalMs = argc > 1 ? std::atof(argv[1]) : kDefaultIntervalMs;
  const int fades = argc > 2 ? std::atoi(argv[2]) : kDefaultFades;
  if (intervalMs <= 0 || fades <= 0) {
    std::fprintf(stderr, "usage: %s [INTERVAL_MS] [FADES]\n", argv[0]);
    return 2;
  }
  wl_display* d = wl_display_connect(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "wl_tick: no compositor\n");
    return 2;
  }
  Client c;
  wl_registry* registry = wl_display_get_registry(d);
  wl_registry_add_listener(registry, &kRegistry, &c);
  wl_display_roundtrip(d);
  if (c.compositor == nullptr || c.shm == nullptr || c.wmBase == nullptr) {
    std::fprintf(stderr, "wl_tick: the compositor offers no wl_compositor 4, wl_shm or xdg_wm_base\n");
    return 2;
  }
  xdg_wm_base_add_listener(c.wmBase, &kWmBase, &c);
  wl_surface* surface = wl_compositor_create_surface(c.compositor);
  xdg_surface* shell = xdg_wm_base_get_xdg_surface(c.wmBase, surface);
  xdg_surface_add_listener(shell, &kSurface, &c);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &c);
  xdg_toplevel_set_title(toplevel, "wl_tick");
  // A window of one size only floats on a tiling compositor, at its own size: the
  // buffers always fit what it asks for.
  xdg_toplevel_set_min_size(toplevel, kWidth, kHeight);
  xdg_toplevel_set_max_size(toplevel, kWidth, kHeight);
  wl_surface_commit(surface);
  while (!c.configured) {
    if (!Pump(d, kPollMs)) return 2;
  }
  if (!MakeBuffers(c)) {
    std::fprintf(stderr, "wl_tick: no shared memory for the buffers\n");
    return 2;
  }
  const std::vector<std::uint32_t> picture = PremultipliedNoise();
  const std::vector<std::uint8_t> levels = FadeLevels();
  // The window is shown (level 0, nothing seen) before the first tick, as the splash is.
  intro::pixels::FadePremultipliedPixels(picture.data(), c.buffers[0].pixels, kPixels, 0);
  wl_surface_attach(surface, c.buffers[0].buffer, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, kWidth, kHeight);
  wl_surface_commit(surface);
  c.buffers[0].busy = true;
  wl_display_roundtrip(d);
  // The buffer beside it made ready before the first tick, as the splash readies it once
  // a fade has begun: its fresh pages are not a tick's work.
  for (int i = 1; i < kBuffers; ++i) std::fill_n(c.buffers[i].pixels, kPixels, std::uint32_t{0});

  std::vector<double> fadeMs, commitMs, workMs, waitMs;
  int late = 0;
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(intervalMs));
  const auto start = Clock::now();
  long tick = 0;
  for (int round = 0; round < fades && !c.closed; ++round) {
    for (const std::uint8_t level : levels) {
      ++tick;
      const auto due = start + interval * tick;
      std::this_thread::sleep_until(due);
      const auto begun = Clock::now();
      if (begun - due > interval) ++late;
      if (!Pump(d, 0)) return 2;
      // A buffer the compositor still reads is not drawn into: wait for its release.
      Buffer* free = nullptr;
      while (free == nullptr) {
        for (Buffer& b : c.buffers) {
          if (!b.busy) {
            free = &b;
            break;
          }
        }
        if (free == nullptr && !Pump(d, kPollMs)) return 2;
      }
      const auto ready = Clock::now();
      intro::pixels::FadePremultipliedPixels(picture.data(), free->pixels, kPixels, level);
      const auto faded = Clock::now();
      wl_surface_attach(surface, free->buffer, 0, 0);
      wl_surface_damage_buffer(surface, 0, 0, kWidth, kHeight);
      wl_surface_commit(surface);
      free->busy = true;
      wl_display_flush(d);
      const auto committed = Clock::now();
      waitMs.push_back(Ms(ready - begun));
      fadeMs.push_back(Ms(faded - ready));
      commitMs.push_back(Ms(committed - faded));
      workMs.push_back(Ms(committed - ready));
    }
  }
  const double lengthMs = Ms(Clock::now() - start);
  std::printf("wl_tick: %ld ticks of %.1f ms (%d fades of %zu levels) at %dx%d, %.1f ms in all (%.1f scheduled)\n",
              tick, intervalMs, fades, levels.size(), kWidth, kHeight, lengthMs,
              intervalMs * static_cast<double>(tick));
  std::printf("%-30s %9s %9s %9s %9s %9s\n", "per tick (ms)", "median", "p95", "largest", "median/i", "largest/i");
  const struct {
    const char* what;
    const std::vector<double>& values;
  } rows[] = {{"fade into the shm buffer", fadeMs},
              {"attach, damage, commit, flush", commitMs},
              {"both: the tick's work", workMs},
              {"wait for a free buffer", waitMs}};
  for (const auto& row : rows) {
    const Summary s = Summarise(row.values);
    std::printf("%-30s %9.3f %9.3f %9.3f %9.2f %9.2f\n", row.what, s.median, s.high, s.largest, s.median / intervalMs,
                s.largest / intervalMs);
  }
  std::printf("ticks begun more than one interval late: %d of %ld\n", late, tick);
  wl_display_disconnect(d);
  return 0;
}
