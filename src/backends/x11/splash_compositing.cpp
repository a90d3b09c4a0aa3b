// The splash window when a compositing manager starts or ends while it shows. The
// window was made for the screen as it was: with alpha under a manager, or with the
// screen's own visual, blending itself over a copy of the screen, without one. A
// window cannot change its visual, so each is drawn the way the new situation lets
// it show right:
// - a window with alpha whose manager ends shows its pixels as if opaque (the clear
//   and half-clear parts dark): it draws the picture blended over a shot of the
//   screen taken before it first appeared, as a window without a manager does over
//   its copy, and goes back to its own alpha when a manager comes again;
// - a window without alpha that blends itself, under a manager that starts: the
//   manager shows the window's pixels as they are and applies the opacity property
//   to them. A picture with transparency stays blended over the copy, at full
//   opacity, the level left to the property (the copy is what the manager shows
//   under the window, so the two make the same pixels); an opaque picture is shown
//   plainly, its level the property alone. When the manager ends, the window draws
//   its level over the copy again.
// A window that never needed the copy (opaque, not fading) looks the same either way.
#include "backends/x11/splash_window.h"

namespace intro::x11 {

namespace {
constexpr std::uint8_t kFullLevel = 255;
}  // namespace

void SplashWindow::PrepareForCompositingChange() {
  // Only a window with transparency or a level of its own looks different with and
  // without a manager. One with alpha keeps a shot of the screen for the day its
  // manager ends: taken now, while the window is unmapped, the only time it can be,
  // and kept on the server, where it costs the program no memory and no round trip;
  // it is read back only if the manager does end.
  const bool transparent = ShowsAlpha();
  if (!fade_ && !(argb_ && transparent)) return;
  if (!c_.WatchCompositing() || fade_) return;
  ::Display* d = c_.display;
  const int rootDepth = DefaultDepth(d, c_.screen);
  screenShot_ = XCreatePixmap(d, c_.root, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                              static_cast<unsigned>(rootDepth));
  XGCValues values{};
  values.subwindow_mode = IncludeInferiors;  // every window on the screen, not the root's own background
  values.graphics_exposures = False;
  GC gc = XCreateGC(d, c_.root, GCSubwindowMode | GCGraphicsExposures, &values);
  XCopyArea(d, c_.root, screenShot_, gc, x_, y_, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, 0);
  XFreeGC(d, gc);
  shotX_ = x_;
  shotY_ = y_;
  shotWidth_ = width_;
  shotHeight_ = height_;
}

void SplashWindow::FreeScreenShot() {
  if (screenShot_ != None) XFreePixmap(c_.display, screenShot_);
  screenShot_ = None;
}

bool SplashWindow::FollowCompositing(const XEvent& event) {
  const std::optional<bool> composited = c_.CompositingAfter(event);
  if (!composited) return false;
  if (id_ != None) DrawForCompositing(*composited);
  return true;
}

void SplashWindow::DrawForCompositing(bool composited) {
  if (!fade_ && !composited && screenShot_ != None) {
    // A window that moved or changed size since no longer lies over what the shot holds.
    if (shotX_ == x_ && shotY_ == y_ && shotWidth_ == width_ && shotHeight_ == height_) {
      fade_ = std::make_unique<FadeFrame>(c_, visual_, id_, x_, y_, width_, height_, false, screenShot_);
    }
    FreeScreenShot();
  }
  if (!fade_) return;
  if (!composited) {
    fade_->Show(FadeView(), kSplashBackground, alpha_);
    pictureBackground_ = noBackground_ = false;  // the blended frame is the background now
    return;
  }
  if (!argb_ && ShowsAlpha()) {
    fade_->Show(FadeView(), kSplashBackground, kFullLevel);
    pictureBackground_ = noBackground_ = false;
    return;
  }
  if (fade_->Showing()) {
    fade_->Hide(ToVisualPixel(kSplashBackground, visual_.format));
    UpdateBackground();
    Paint();
  }
}

}  // namespace intro::x11
