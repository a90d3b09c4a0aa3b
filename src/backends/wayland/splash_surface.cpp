// The splash surface on Wayland. Opacity and the see-through colour are in the
// splash's own pixels, with alpha the compositor blends, so both effects are always
// offered. "Above" is the overlay layer the splash is on from the start, and its place
// is the compositor's: a layer surface without anchors is centred on its output and a
// toplevel is put where the compositor puts windows, so neither can be moved; the
// place asked for is passed over.
#include "backends/wayland/splash_surface.h"

#include <algorithm>

#include "pixels/screen.h"
#include "posix_runtime/tick_schedule.h"

namespace intro::wayland {

namespace {

constexpr std::int64_t kNsPerMillisecond = 1000 * 1000;

class WaylandSplashSurface : public surface::SplashSurface {
 public:
  explicit WaylandSplashSurface(std::shared_ptr<SplashWindow> window) : window_(std::move(window)) {}

  bool IsSplash(WindowHandle handle) override { return handle == kSplashHandle && window_->Exists(); }
  bool CanSeeThrough() override { return true; }

  void SetPicture(Picture picture) override { window_->SetPicture(std::move(picture)); }
  void Show() override { window_->Show(); }
  void SetOpacityLevel(std::uint8_t level) override { window_->SetOpacity(level); }
  void SetSeeThroughColour(std::optional<std::uint32_t> rgb) override { window_->SetColourKey(rgb); }
  // The overlay layer is above every window already, and a toplevel's stacking is
  // the compositor's alone.
  void KeepAbove(bool) override {}
  void MoveTo(std::int32_t, std::int32_t) override {}
  void Resize(std::int32_t width, std::int32_t height) override {
    window_->Resize(std::max(width, pixels::kMinSize), std::max(height, pixels::kMinSize));
  }

  void Wait(std::uint32_t milliseconds) override {
    // The whole time passes, but the connection is watched: the compositor's own
    // messages are answered (a ping, a buffer released for the level the splash
    // holds), and a compositor that goes or closes the splash ends the program at once.
    Session& session = window_->Connection();
    const std::int64_t end = posix::MonotonicNs() + std::int64_t{milliseconds} * kNsPerMillisecond;
    for (std::int64_t now = posix::MonotonicNs(); now < end; now = posix::MonotonicNs()) {
      session.WaitForEvents(end - now);
      window_->HandleEvents();
    }
  }

 private:
  std::shared_ptr<SplashWindow> window_;
};

}  // namespace

std::unique_ptr<surface::SplashSurface> MakeSplashSurface(std::shared_ptr<SplashWindow> window) {
  return std::make_unique<WaylandSplashSurface>(std::move(window));
}

}  // namespace intro::wayland
