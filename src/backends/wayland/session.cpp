// The Wayland connection (session.h): opened within a bounded wait, its globals bound,
// its outputs followed, and the waits on it, each bounded.
#include "backends/wayland/session.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backends/wayland/surface_scale.h"
#include "fractional-scale-v1-client-protocol.h"
#include "posix_runtime/tick_schedule.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace intro::wayland {

namespace {

constexpr std::int64_t kNsPerSecond = 1000 * 1000 * 1000;
constexpr int kSilenceSeconds = static_cast<int>(kSilenceNs / kNsPerSecond);

// The versions the program speaks of each global; a compositor that offers less is
// bound at its own version.
constexpr std::uint32_t kCompositorVersion = 4;  // 3: buffer scale; 4: damage in buffer pixels
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kOutputVersion = 4;  // 2: scale and done; 4: the connector's name
constexpr std::uint32_t kLayerShellVersion = 4;
constexpr std::uint32_t kWmBaseVersion = 1;
constexpr std::uint32_t kViewporterVersion = 1;
constexpr std::uint32_t kFractionalScaleVersion = 1;

// poll's wait for timeoutNs, or without end for a negative one.
int PollFor(pollfd& fd, std::int64_t timeoutNs) {
  if (timeoutNs < 0) return ppoll(&fd, 1, nullptr, nullptr);
  const timespec timeout{static_cast<time_t>(timeoutNs / kNsPerSecond), static_cast<long>(timeoutNs % kNsPerSecond)};
  return ppoll(&fd, 1, &timeout, nullptr);
}

// The compositor a connection goes to, as the report names it.
std::string DisplayName() {
  if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr && socket[0] != '\0') {
    return std::string("socket ") + socket;
  }
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr ? name : "";
}

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

Session& Of(void* data) { return *static_cast<Session*>(data); }
Output& OutputData(void* data) { return *static_cast<Output*>(data); }

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
      Of(data).AddGlobal(registry, name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { Of(data).RemoveGlobal(name); },
};

// An output's handlers keep what the program uses of it: its mode, turn, scale and
// name. Each change ends with done; the session hears of it then.

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t transform) { OutputData(data).transform = transform; },
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
      if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
      Output& output = OutputData(data);
      output.modeWidth = width;
      output.modeHeight = height;
    },
    [](void* data, wl_output*) { OutputData(data).session->OutputChanged(); },
    [](void* data, wl_output*, std::int32_t factor) { OutputData(data).scale = std::max(factor, 1); },
    [](void* data, wl_output*, const char* name) { OutputData(data).name = name != nullptr ? name : ""; },
    [](void*, wl_output*, const char*) {},
};

// A compositor pings to learn that the program still answers; an unanswered ping
// marks it as hung.
const xdg_wm_base_listener kWmBaseListener = {
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const wl_callback_listener kDoneListener = {
    [](void* data, wl_callback* callback, std::uint32_t) {
      *static_cast<bool*>(data) = true;
      wl_callback_destroy(callback);
    },
};

}  // namespace

std::int32_t Output::PixelWidth() const { return (transform & WL_OUTPUT_TRANSFORM_90) != 0 ? modeHeight : modeWidth; }

std::int32_t Output::PixelHeight() const { return (transform & WL_OUTPUT_TRANSFORM_90) != 0 ? modeWidth : modeHeight; }

std::shared_ptr<Session> Session::Open(std::int64_t waitNs) {
  // Without either variable libwayland would try "wayland-0" all the same: a
  // compositor the environment does not name is not the user's.
  if (!Named("WAYLAND_DISPLAY") && !Named("WAYLAND_SOCKET")) return nullptr;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  std::shared_ptr<Session> session(new Session(display));
  const std::int64_t deadline = posix::MonotonicNs() + waitNs;
  // One round trip for the globals, one for what the outputs bound then say.
  session->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(session->registry_, &kRegistryListener, session.get());
  if (!session->RoundtripWithin(deadline - posix::MonotonicNs())) return nullptr;
  if (!session->outputs_.empty() && !session->RoundtripWithin(deadline - posix::MonotonicNs())) return nullptr;
  if (session->compositor == nullptr || session->shm == nullptr) return nullptr;
  return session;
}

Session::Session(wl_display* display) : display_(display), displayName_(DisplayName()) {}

Session::~Session() {
  if (fractionalScale != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScale);
  if (viewporter != nullptr) wp_viewporter_destroy(viewporter);
  if (wmBase != nullptr) xdg_wm_base_destroy(wmBase);
  if (layerShell != nullptr) {
    if (zwlr_layer_shell_v1_get_version(layerShell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
      zwlr_layer_shell_v1_destroy(layerShell);
    } else {
      // Before version 3 the global has no destructor request: only the proxy goes.
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell));
    }
  }
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output->output);
    } else {
      wl_output_destroy(output->output);
    }
  }
  if (shm != nullptr) wl_shm_destroy(shm);
  if (compositor != nullptr) wl_compositor_destroy(compositor);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void Session::AddGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  const auto bind = [&](const wl_interface& kind, std::uint32_t most) {
    return wl_registry_bind(registry, name, &kind, std::min(version, most));
  };
  const std::string kind = interface;
  if (kind == wl_compositor_interface.name && compositor == nullptr) {
    compositorVersion = std::min(version, kCompositorVersion);
    compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, kCompositorVersion));
  } else if (kind == wl_shm_interface.name && shm == nullptr) {
    shm = static_cast<wl_shm*>(bind(wl_shm_interface, kShmVersion));
  } else if (kind == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    output->globalName = name;
    output->output = static_cast<wl_output*>(bind(wl_output_interface, kOutputVersion));
    output->session = this;
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    outputs_.push_back(std::move(output));
  } else if (kind == zwlr_layer_shell_v1_interface.name && layerShell == nullptr) {
    layerShell = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface, kLayerShellVersion));
  } else if (kind == xdg_wm_base_interface.name && wmBase == nullptr) {
    wmBase = static_cast<xdg_wm_base*>(bind(xdg_wm_base_interface, kWmBaseVersion));
    xdg_wm_base_add_listener(wmBase, &kWmBaseListener, this);
  } else if (kind == wp_viewporter_interface.name && viewporter == nullptr) {
    viewporter = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, kViewporterVersion));
  } else if (kind == wp_fractional_scale_manager_v1_interface.name && fractionalScale == nullptr) {
    fractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
        bind(wp_fractional_scale_manager_v1_interface, kFractionalScaleVersion));
  }
}

void Session::RemoveGlobal(std::uint32_t name) {
  // Only an output goes while the program runs; any other global that went would
  // leave nothing to show the splash with, and the compositor then closes it.
  const auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                                 [name](const std::unique_ptr<Output>& output) { return output->globalName == name; });
  if (gone == outputs_.end()) return;
  wl_output_destroy((*gone)->output);
  outputs_.erase(gone);
  OutputChanged();
}

void Session::OutputChanged() {
  if (outputsChanged_) outputsChanged_();
}

const Output* Session::OutputOf(const wl_output* output) const {
  for (const std::unique_ptr<Output>& known : outputs_) {
    if (known->output == output) return known.get();
  }
  return nullptr;
}

std::vector<std::int32_t> Session::OutputScales() const {
  std::vector<std::int32_t> scales;
  for (const std::unique_ptr<Output>& output : outputs_) scales.push_back(output->scale);
  return scales;
}

const Output* Session::ScreenOutput() const {
  const Output* screen = nullptr;
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (screen == nullptr || output->scale > screen->scale) screen = output.get();
  }
  return screen;
}

Session::Step Session::FlushWithin(std::int64_t timeoutNs) {
  const std::int64_t deadline = posix::MonotonicNs() + timeoutNs;
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) return Step::Failed;
    // The compositor reads too slowly for the socket to take more: wait for room.
    pollfd fd{wl_display_get_fd(display_), POLLOUT, 0};
    const std::int64_t left = deadline - posix::MonotonicNs();
    if (left <= 0) return Step::TimedOut;
    if (PollFor(fd, left) < 0 && errno != EINTR) return Step::Failed;
  }
  return Step::Ready;
}

Session::Step Session::WaitOnce(std::int64_t timeoutNs) {
  // libwayland's way for a program that waits itself: claim the right to read,
  // handling first what another read queued; send; wait; read or give the claim back.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return Step::Failed;
  }
  const Step sent = FlushWithin(kSilenceNs);
  if (sent != Step::Ready) {
    wl_display_cancel_read(display_);
    return sent;
  }
  pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
  const int ready = PollFor(fd, timeoutNs);
  if (ready > 0) {
    // Data, or a hang-up or error, which the read then reports.
    if (wl_display_read_events(display_) < 0) return Step::Failed;
  } else {
    wl_display_cancel_read(display_);
    if (ready < 0 && errno != EINTR) return Step::Failed;
  }
  if (wl_display_dispatch_pending(display_) < 0) return Step::Failed;
  // A wait a signal cut short is no silence: the caller waits again.
  return ready != 0 ? Step::Ready : Step::TimedOut;
}

bool Session::RoundtripWithin(std::int64_t timeoutNs) {
  bool done = false;
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &kDoneListener, &done);
  const std::int64_t deadline = posix::MonotonicNs() + timeoutNs;
  while (!done) {
    const std::int64_t left = deadline - posix::MonotonicNs();
    if (left <= 0 || WaitOnce(left) == Step::Failed) return false;
  }
  return true;
}

void Session::Flush() {
  const Step sent = FlushWithin(kSilenceNs);
  if (sent == Step::Failed) Lost();
  if (sent == Step::TimedOut) Silent();
}

void Session::DispatchPending() {
  if (WaitOnce(0) == Step::Failed) Lost();
}

void Session::WaitForEvents(std::int64_t timeoutNs) {
  if (WaitOnce(timeoutNs) == Step::Failed) Lost();
}

void Session::WaitUntil(const bool& done) {
  // Any word from the compositor starts the limit over: only silence for all of it ends.
  while (!done) {
    const Step step = WaitOnce(kSilenceNs);
    if (step == Step::Failed) Lost();
    if (step == Step::TimedOut) Silent();
  }
}

void Session::Lost() const {
  // A protocol error is the program's own fault: the report names it, for its fix.
  const int error = wl_display_get_error(display_);
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    std::fprintf(stderr, "intro: the Wayland compositor ended the connection (protocol error %u on %s)\n", code,
                 interface != nullptr ? interface->name : "an unknown object");
  } else {
    std::fputs("intro: the connection to the Wayland compositor was lost\n", stderr);
  }
  std::fflush(stderr);
  std::exit(1);
}

void Session::Silent() const {
  std::fprintf(stderr, "%s: The Wayland compositor \"%s\" stopped answering: nothing came from it for %d s.\n",
               reportTitle_.c_str(), displayName_.c_str(), kSilenceSeconds);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace intro::wayland
