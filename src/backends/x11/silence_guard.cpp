// The X library (through libxcb) waits for its display with poll and no time limit,
// and has no hook of its own for a limit. The program's own poll, which the dynamic
// linker hands to libxcb before the C library's, gives a wait on the display's
// connection a limit: silence for the whole of it ends the program. Every other call
// goes on to the system unchanged. The program's own waits use ppoll, which this
// leaves alone.
#include "backends/x11/silence_guard.h"

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace intro::x11 {

namespace {

constexpr std::int64_t kNsPerMs = 1000 * 1000;
constexpr int kMsPerSecond = 1000;
constexpr int kSilenceMs = static_cast<int>(kSilenceNs / kNsPerMs);
constexpr int kSilenceSeconds = kSilenceMs / kMsPerSecond;

// The connection's descriptor, or -1 before it is open. Read by whichever thread polls.
std::atomic<int> boundFd{-1};
// The report's words, set before boundFd and never changed after.
std::string reportTitle;
std::string reportDisplay;

bool Watches(const pollfd* fds, nfds_t count, int fd) {
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd == fd) return true;
  }
  return false;
}

// poll's meaning, through ppoll: a negative timeout waits without end.
int Wait(pollfd* fds, nfds_t count, int timeoutMs) {
  if (timeoutMs < 0) return ppoll(fds, count, nullptr, nullptr);
  const timespec timeout{static_cast<time_t>(timeoutMs / kMsPerSecond),
                         static_cast<long>(timeoutMs % kMsPerSecond) * kNsPerMs};
  return ppoll(fds, count, &timeout, nullptr);
}

// The program's error path without a screen: the box's title and prompt on standard
// error, and status 1. It ends at once, from inside the X library, with nothing more
// sent to the display: what runs at a normal exit (closing the display) would wait on
// it again.
[[noreturn]] void EndSilent() {
  std::fprintf(stderr, "%s: The display \"%s\" stopped answering: nothing came from it for %d s.\n",
               reportTitle.c_str(), reportDisplay.c_str(), kSilenceSeconds);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void BoundWaitsOn(int fd, const std::string& title, const std::string& displayName) {
  reportTitle = title;
  reportDisplay = displayName;
  boundFd.store(fd, std::memory_order_release);
}

}  // namespace intro::x11

// Only a wait without end on the display's connection changes: it lasts kSilenceNs at
// most, and a display silent for all of it ends the program. An interruption by a
// signal returns as ever, and the X library waits again, for the whole limit anew.
extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs) noexcept {
  const int fd = intro::x11::boundFd.load(std::memory_order_acquire);
  if (fd < 0 || timeoutMs >= 0 || !intro::x11::Watches(fds, count, fd)) return intro::x11::Wait(fds, count, timeoutMs);
  const int ready = intro::x11::Wait(fds, count, intro::x11::kSilenceMs);
  if (ready == 0) intro::x11::EndSilent();
  return ready;
}
