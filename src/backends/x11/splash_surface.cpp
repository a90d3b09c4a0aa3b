// The splash surface over the X11 session. Its window is made on its first need;
// until then (and without a display) it is no splash, as Windows fails a call on a
// window that does not exist. A colour is cut out with the Shape extension; the
// opacity is the window's opacity property; "above" is _NET_WM_STATE_ABOVE.
#include "backends/x11/splash_surface.h"

#include <algorithm>

#include "pixels/screen.h"
#include "posix/files.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

constexpr std::int64_t kNsPerMillisecond = 1000 * 1000;

class X11SplashSurface : public surface::SplashSurface {
 public:
  explicit X11SplashSurface(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  bool IsSplash(WindowHandle handle) override {
    SplashWindow* window = session_->ExistingWindow();
    return window != nullptr && window->IsHandle(handle);
  }
  bool CanSeeThrough() override { return session_->CanShape(); }

  void SetPicture(Picture picture) override { session_->Window().SetPicture(std::move(picture)); }
  void Show() override { session_->Window().Show(); }
  void SetOpacityLevel(std::uint8_t level) override { session_->Window().SetOpacity(level); }
  void SetSeeThroughColour(std::optional<std::uint32_t> rgb) override { session_->Window().SetColourKey(rgb); }
  void KeepAbove(bool above) override { session_->Window().SetAbove(above); }
  void MoveTo(std::int32_t x, std::int32_t y) override { session_->Window().MoveTo(x, y); }
  // An X window has at least one pixel each way.
  void Resize(std::int32_t width, std::int32_t height) override {
    session_->Window().Resize(std::max(width, kMinSize), std::max(height, kMinSize));
  }

  void Wait(std::uint32_t milliseconds) override {
    if (!session_->HasDisplay()) {
      posix::SleepMilliseconds(milliseconds);
      return;
    }
    // The window shows the level it holds before the program blocks.
    if (SplashWindow* window = session_->ExistingWindow()) window->FinishDrawing();
    session_->Display().SleepWatching(std::int64_t{milliseconds} * kNsPerMillisecond);
  }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<surface::SplashSurface> MakeSplashSurface(std::shared_ptr<Session> session) {
  return std::make_unique<X11SplashSurface>(std::move(session));
}

}  // namespace intro::x11
