// The splash window on X11: a borderless splash-type window that shows the picture
// at its natural size on a grey background (scaled on a scaled desktop, by the X
// server, straight into the window, where it can and the program needs no scaled
// pixels itself), with the
// layered effects (opacity, colour key) and the stacking state the Windows functions
// give it; without a compositing manager it draws its opacity, and the picture's
// partial transparency, itself (fade_frame.h). And Session,
// what the runtime and the Windows functions share: the connection, if any, and
// the window.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backends/x11/display.h"
#include "backends/x11/fade_frame.h"
#include "pixels/layered.h"
#include "pixels/shown_picture.h"
#include "platform/platform.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

// The grey the picture leaves uncovered.
inline constexpr std::uint32_t kSplashBackground = 0xC0C0C0;

class SplashWindow {
 public:
  explicit SplashWindow(Connection& connection);
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  // The X window, created on first need and unmapped until Show.
  Window Id();
  bool IsHandle(WindowHandle hWnd) const;

  // The picture to show, at its HIMETRIC size in the screen's pixels. A picture with
  // transparency, or a scaled one, set before the window first exists gets a window
  // with alpha where a compositing manager runs.
  void SetPicture(Picture picture);
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  void Resize(std::int32_t width, std::int32_t height);
  void MoveTo(std::int32_t x, std::int32_t y);  // the root window's coordinates
  void SetDecorated(bool decorated);

  // The layered effects. An alpha of 255 is no opacity property at all; no key is
  // no shape. The opacity property is always set; where no compositing manager
  // shows it, the window also draws the level itself.
  void SetOpacity(std::uint8_t alpha);
  void SetColourKey(std::optional<std::uint32_t> keyRgb);
  void SetAbove(bool above);

  // Maps the window and waits, for a bounded time, until the server says it is.
  void Show();
  void HandlePendingEvents();
  // Draws what the window's last level calls for, where drawing it waits on the
  // server: before the program blocks (a hold), so the window shows that level.
  void FinishDrawing();
  void HandleEvent(const XEvent& event);
  void Destroy();

 private:
  void Create();
  void Paint();
  void UpdateBackground();
  void UploadPicture();
  bool UploadScaledByServer();
  void FreeServerScaling();
  void ApplyShape();
  void WriteState();
  void WriteGeometry();
  void DrawOpacity();
  void DropFadeFrame();
  // A compositing manager that starts or ends while the window shows (splash_compositing.cpp).
  void PrepareForCompositingChange();
  bool FollowCompositing(const XEvent& event);
  void DrawForCompositing(bool composited);
  void FreeScreenShot();
  bool MayShareFrame(bool withoutPicture) const;
  ScreenArea FadeArea() const;
  void KeepOnlyFadedPart();
  void ChooseVisual();
  // form_ for picture_ and key_, the key made transparent in picture_ where it decides
  // what is seen (shown_picture.h).
  void MakeForm();
  // Lets go of the part of a scaled picture a fade blends, before its pixels change.
  void ForgetFadeView();
  // The pixels a fade blends: the picture, or the part of it the screen shows,
  // scaled as form_ says, made on the first need.
  WindowPixels FadeView();
  // The part of the picture as shown that the screen shows of the window, made once.
  WindowPixels FadedPart();
  ShapeMask ShownAlphaMask(bool backgroundKept);
  // Only a key can give an opaque picture transparency; it has been made clear in the
  // picture by then.
  bool ShowsAlpha() const { return picture_.hasAlpha; }

  Connection& c_;
  Window id_ = None;
  Pixmap pixmap_ = None;  // the pixels as shown, where the program sends them
  // A picture the server grows: its pixels at their own size, a RENDER picture on
  // them that maps each window pixel back into them (bilinear, edges padded), and
  // the window as the RENDER picture it is drawn into on every exposure.
  Pixmap original_ = None;
  XID scaledSource_ = None;
  XID windowTarget_ = None;
  GC gc_ = nullptr;
  WindowVisual visual_;
  bool argb_ = false;                    // visual_ is a 32-bit visual with alpha, with a colormap of its own
  Picture picture_;                      // as the program set it, the key made clear where form_ says
  ShownForm form_;                       // how the window shows it
  bool onlyFadedPart_ = false;           // picture_'s pixels let go: fadeCrop_ holds what the fade blends
  std::vector<std::uint32_t> fadeCrop_;  // a scaled picture's pixels under fade_'s area, once made
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
  std::int32_t width_;
  std::int32_t height_;
  bool decorated_ = false;
  bool above_ = false;
  bool shown_ = false;   // XMapWindow was called: from then on the manager owns _NET_WM_STATE
  bool mapped_ = false;  // the server reported MapNotify
  std::uint8_t alpha_;
  std::optional<std::uint32_t> key_;
  bool shaped_ = false;
  bool pictureBackground_ = false;  // the picture's pixmap is the window's background
  bool noBackground_ = false;       // the window has none: the picture the server grows covers it
  // The copy of the screen under the window and the level drawn over it; made when
  // the window first appears with an opacity below 255 and no compositing manager.
  std::unique_ptr<FadeFrame> fade_;
  // What the screen showed where a window with alpha first appeared, kept on the server
  // for the case its compositing manager ends (splash_compositing.cpp).
  Pixmap screenShot_ = None;
  std::int32_t shotX_ = 0;  // the rectangle it holds, in root coordinates
  std::int32_t shotY_ = 0;
  std::int32_t shotWidth_ = 0;
  std::int32_t shotHeight_ = 0;
};

class Session {
 public:
  // connection is null when the display could not be opened; displayName is what
  // DISPLAY said and whyNone why there is no connection, for the report.
  Session(std::unique_ptr<Connection> connection, std::string displayName, std::string whyNone);

  bool HasDisplay() const { return connection_ != nullptr; }
  // Whether there is a display and it can shape windows.
  bool CanShape() const { return connection_ && connection_->CanShape(); }
  // The resolution pictures and twips are converted with: 96 dpi without a display.
  double Dpi() const { return connection_ ? connection_->Learned().dpi : kDefaultDpi; }
  // Both throw RuntimeError(NoDisplay) when there is no display.
  Connection& Display();
  SplashWindow& Window();  // the X window is created on its first need (SplashWindow::Id)
  // The window if it was created, else null; never throws.
  SplashWindow* ExistingWindow() { return windowCreated_ ? window_.get() : nullptr; }

 private:
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<SplashWindow> window_;
  std::string displayName_;
  std::string whyNone_;
  bool windowCreated_ = false;
};

}  // namespace intro::x11
