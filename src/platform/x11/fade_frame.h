// The splash window's opacity drawn by the program itself, for a screen where no
// compositing manager shows the opacity property: a copy of what the screen showed
// where the window appears, taken before the window is first mapped, and each level
// drawn as the window's own pixels blended over that copy. The blended frame is the
// window's background, so the server repaints exposures from it by itself.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/display.h"

namespace intro::x11 {

// The visual a window is drawn with: the connection's own, or a 32-bit one with alpha
// for a picture with transparency under a compositing manager.
struct WindowVisual {
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  VisualFormat format{};
};

class FadeFrame {
 public:
  // Copies what the screen shows in the window's rectangle (root coordinates); the
  // parts outside the screen count as black. Call it while the window is unmapped,
  // or the copy shows the window itself. With a shot (a pixmap of the screen's depth
  // that holds what the screen showed in that rectangle, taken earlier) the copy is
  // read from it instead.
  FadeFrame(Connection& connection, const WindowVisual& visual, Window window, std::int32_t x, std::int32_t y,
            std::int32_t width, std::int32_t height, Drawable shot = None);
  ~FadeFrame();
  FadeFrame(const FadeFrame&) = delete;
  FadeFrame& operator=(const FadeFrame&) = delete;

  // Whether the copy was taken for this rectangle: once the window moves or changes
  // size it no longer shows what is under it.
  bool Fits(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;

  // Blends the window's pixels (the picture from the top-left corner, the background
  // colour beyond it; a picture with alpha as premultiplied pixels) at level over the copy, once, and makes the result
  // the window's background.
  void Show(const Picture& picture, std::uint32_t backgroundRgb, std::uint8_t level);
  // Gives the window its plain background colour back; the caller draws the picture.
  void Hide(unsigned long backgroundPixel);
  bool Showing() const { return showing_; }

 private:
  void CopyScreen(Drawable shot);
  void SendBand(std::int32_t top, std::int32_t rows);

  Connection& c_;
  WindowVisual visual_;
  Window window_;
  std::int32_t x_;
  std::int32_t y_;
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint32_t> under_;  // the copy of the screen, 0x00RRGGBB, window-sized
  Pixmap pixmap_ = None;              // the blended frame, window-sized, on the server
  GC gc_ = nullptr;
  XImage* band_ = nullptr;  // one band of the frame on its way to the server
  std::int32_t bandRows_ = 0;
  std::vector<std::uint32_t> blended_;  // a band of blended 0x00RRGGBB pixels
  std::vector<char> converted_;         // the band in the visual's layout, where it is not 0x00RRGGBB
  bool direct_ = false;                 // the visual's pixels are 0x00RRGGBB words: blended_ goes as it is
  std::uint32_t unusedBits_ = 0;        // bits of the depth no channel uses, set in every pixel
  bool showing_ = false;
};

}  // namespace intro::x11
