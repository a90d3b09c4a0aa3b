// The connection to the Wayland compositor: opened only where WAYLAND_DISPLAY or
// WAYLAND_SOCKET names one, its globals read and bound, its outputs' scales and
// sizes followed; and every wait on it, each bounded, since a compositor that takes
// the connection and then stays silent must not hold the program for good. Once
// open, a connection that fails ends the program at once with a line that says so.
#pragma once

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

namespace intro::wayland {

// How long the program waits for the compositor: when it connects (a compositor
// that has not answered by then counts as none), and for any answer it must have
// later, as on X11.
inline constexpr std::int64_t kSilenceNs = std::int64_t{5} * 1000 * 1000 * 1000;

// WaitForEvents without a time limit.
inline constexpr std::int64_t kUntilEvents = -1;

// One output as the compositor describes it.
struct Output {
  wl_output* output = nullptr;
  class Session* session = nullptr;  // told when the output's description is done
  std::uint32_t globalName = 0;
  std::int32_t scale = 1;
  std::int32_t modeWidth = 0;  // the current mode, in the output's pixels
  std::int32_t modeHeight = 0;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  std::string name;  // the connector's name, where the compositor gives it (wl_output 4)
  // Its size in pixels: the mode, turned as the output is; and in logical units, that
  // divided by its scale.
  std::int32_t PixelWidth() const;
  std::int32_t PixelHeight() const;
  std::int32_t LogicalWidth() const { return PixelWidth() / std::max(scale, 1); }
  std::int32_t LogicalHeight() const { return PixelHeight() / std::max(scale, 1); }
};

class Session {
 public:
  // The compositor the environment names, connected to and its globals and outputs
  // read within waitNs; null where none is named, it refuses or it stays silent.
  static std::shared_ptr<Session> Open(std::int64_t waitNs = kSilenceNs);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The name a report of a silent compositor goes out under, as a message box's would.
  void SetReportTitle(std::string title) { reportTitle_ = std::move(title); }

  wl_display* Display() const { return display_; }
  wl_compositor* compositor = nullptr;
  std::uint32_t compositorVersion = 0;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;

  const std::vector<std::unique_ptr<Output>>& Outputs() const { return outputs_; }
  const Output* OutputOf(const wl_output* output) const;
  // Every output's integer scale, in the order the compositor announced them.
  std::vector<std::int32_t> OutputScales() const;
  // The output a splash not yet shown counts as on: the first of the largest scale.
  const Output* ScreenOutput() const;
  // Called whenever an output's scale changes or an output goes.
  void OnOutputsChanged(std::function<void()> changed) { outputsChanged_ = std::move(changed); }

  // Sends what is queued, waiting while the compositor reads too slowly.
  void Flush();
  // Handles what has arrived, without waiting.
  void DispatchPending();
  // Waits until something arrives or at most timeoutNs pass, and handles it.
  void WaitForEvents(std::int64_t timeoutNs);
  // Waits until done is set by a handler; a compositor silent for kSilenceNs meanwhile
  // ends the program.
  void WaitUntil(const bool& done);

  // The ends of a connection that cannot go on: a line on standard error, status 1.
  [[noreturn]] void Lost() const;
  [[noreturn]] void Silent() const;

  // The registry's handlers (session.cpp).
  void AddGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void RemoveGlobal(std::uint32_t name);
  void OutputChanged();

 private:
  explicit Session(wl_display* display);
  enum class Step { Ready, TimedOut, Failed };
  Step WaitOnce(std::int64_t timeoutNs);
  Step FlushWithin(std::int64_t timeoutNs);
  bool RoundtripWithin(std::int64_t timeoutNs);

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::function<void()> outputsChanged_;
  std::string reportTitle_ = "intro";
  std::string displayName_;
};

}  // namespace intro::wayland
