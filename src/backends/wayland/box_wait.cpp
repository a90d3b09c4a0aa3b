// A bounded dispatch of one event queue: prepare the read, flush, poll the
// display's socket until the deadline, read, dispatch.
#include "backends/wayland/box_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace intro::wayland {

namespace {

constexpr int kForever = -1;  // poll's timeout for no limit

// Milliseconds left until deadline, rounded up so a wait never ends early; kForever
// without one.
int TimeoutMs(const Deadline& deadline) {
  if (!deadline) return kForever;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void Done(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {.done = &Done};

}  // namespace

WaitEnd DispatchUntil(wl_display* display, wl_event_queue* queue, const std::function<bool()>& done,
                      Deadline deadline) {
  for (;;) {
    // What is already queued first; a read may only be prepared on an empty queue.
    while (wl_display_prepare_read_queue(display, queue) != 0) {
      if (wl_display_dispatch_queue_pending(display, queue) < 0) return WaitEnd::Broken;
    }
    if (done()) {
      wl_display_cancel_read(display);
      return WaitEnd::Done;
    }
    // The requests made so far, or the compositor would never answer them. A full
    // socket takes the rest once it can.
    short events = POLLIN;
    if (wl_display_flush(display) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(display);
        return WaitEnd::Broken;
      }
      events |= POLLOUT;
    }
    pollfd socket = {.fd = wl_display_get_fd(display), .events = events, .revents = 0};
    const int timeout = TimeoutMs(deadline);
    const int ready = poll(&socket, 1, timeout);
    if (ready < 0 && errno == EINTR) {
      wl_display_cancel_read(display);
      continue;
    }
    if (ready < 0 || (socket.revents & (POLLERR | POLLNVAL)) != 0) {
      wl_display_cancel_read(display);
      return WaitEnd::Broken;
    }
    if ((socket.revents & (POLLIN | POLLHUP)) != 0) {
      // A hung-up socket is read too: the read reports the end, and what came
      // before it (a last error, say) is kept.
      if (wl_display_read_events(display) < 0) return WaitEnd::Broken;
    } else {
      wl_display_cancel_read(display);
      if (ready == 0 && timeout != kForever) return WaitEnd::TimedOut;
    }
    if (wl_display_dispatch_queue_pending(display, queue) < 0) return WaitEnd::Broken;
  }
}

WaitEnd RoundTrip(wl_display* display, wl_display* wrapper, wl_event_queue* queue, Deadline deadline) {
  bool answered = false;
  wl_callback* callback = wl_display_sync(wrapper);
  wl_callback_add_listener(callback, &kSyncListener, &answered);
  const WaitEnd end = DispatchUntil(
      display, queue, [&answered] { return answered; }, deadline);
  wl_callback_destroy(callback);
  return end;
}

}  // namespace intro::wayland
