// Waits on the compositor for the message box's own event queue, bounded where the
// box is being set up: a compositor that stalls must not hang the program, which
// then writes its report on standard error. The splash's objects, on the default
// queue, are left alone: their events are read and kept for their own dispatch.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <functional>
#include <optional>

namespace intro::wayland {

enum class WaitEnd { Done, TimedOut, Broken };

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Dispatches queue's events until done() holds, the deadline passes (none: for as
// long as it takes) or the connection breaks.
WaitEnd DispatchUntil(wl_display* display, wl_event_queue* queue, const std::function<bool()>& done, Deadline deadline);

// A round trip on queue through wrapper (the display's proxy on it): every event the
// compositor sent before it has been dispatched.
WaitEnd RoundTrip(wl_display* display, wl_display* wrapper, wl_event_queue* queue, Deadline deadline);

}  // namespace intro::wayland
