// The splash window's opacity drawn by the program itself, for a screen where no
// compositing manager shows the opacity property: a copy of what the screen showed
// where the window appears, taken before the window is first mapped, and each level
// drawn as the window's own pixels blended over that copy, only where the screen shows
// the window. The blended frame is the window's background, so the server repaints
// exposures from it by itself.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "backends/x11/display.h"
#include "backends/x11/shared_frame.h"
#include "pixels/blend.h"
#include "platform/platform.h"

namespace intro::x11 {

// The portable pixel work this backend shows its window with.
using namespace pixels;

// The visual a window is drawn with: the connection's own, or a 32-bit one with alpha
// for a picture with transparency under a compositing manager.
struct WindowVisual {
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  VisualFormat format{};
};

// A rectangle of a window, in the window's own coordinates.
struct ScreenArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 1;
  std::int32_t height = 1;
};

// The part of a window at x, y (root coordinates) of width x height that a screen of
// screenWidth x screenHeight shows; a window wholly off it gets its top-left pixel.
ScreenArea VisibleArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::int32_t screenWidth, std::int32_t screenHeight);

class FadeFrame {
 public:
  // Copies what the screen shows in the window's rectangle (root coordinates): only
  // the part on the screen (Area), the rest is never seen. Call it while the window
  // is unmapped, or the copy shows the window itself.
  // With mayShare, the frame is drawn in memory shared with the server where it can
  // be (shared_frame.h), one more frame's worth of memory. With a shot (a pixmap of the
  // screen's depth that holds what the screen showed in that rectangle, taken earlier)
  // the copy is read from it instead of the screen.
  FadeFrame(Connection& connection, const WindowVisual& visual, Window window, std::int32_t x, std::int32_t y,
            std::int32_t width, std::int32_t height, bool mayShare, Drawable shot = None);
  ~FadeFrame();
  FadeFrame(const FadeFrame&) = delete;
  FadeFrame& operator=(const FadeFrame&) = delete;

  // Whether the copy was taken for this rectangle: once the window moves or changes
  // size it no longer shows what is under it.
  bool Fits(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;

  // The part of the window the screen shows, the only part blended.
  const ScreenArea& Area() const { return area_; }

  // Blends the window's pixels (over where it covers the window, the background
  // colour elsewhere) at level over the copy, once, and makes the result the
  // window's background. over need only cover Area, and must stay as it is until
  // the next Show or Hide. A shared frame the server still reads from is not drawn
  // over: the level waits, and only the last one waiting is drawn, once the server
  // is done (HandleEvent), so a server slower than the ticks shows fewer levels but
  // never holds the ticks back.
  void Show(const WindowPixels& over, std::uint32_t backgroundRgb, std::uint8_t level);
  // Takes the server's word that it is done with the shared frame, and draws the
  // level waiting, if any; false for any other event.
  bool HandleEvent(const XEvent& event);
  // Draws the level waiting, if any, waiting a bounded time for the server first:
  // before the program blocks (the hold), the window must show the level it holds.
  void Finish();
  // Forgets the level waiting, if any: the pixels it was to be drawn from are going.
  void DropWaiting() { waiting_.reset(); }
  // Gives the window its plain background colour back; the caller draws the picture.
  void Hide(unsigned long backgroundPixel);
  bool Showing() const { return showing_; }
  // Whether the server may still be drawing the last frame shown (a shared one).
  bool Busy() const { return showing_ && inFlight_; }

 private:
  void CopyScreen(Drawable shot);
  void SendBand(std::int32_t first, std::int32_t rows);
  void DrawShared(const WindowPixels& over, std::uint32_t backgroundRgb, std::uint8_t level);
  void PutPiece(std::int32_t fromX, std::int32_t fromY, std::int32_t width, std::int32_t height, std::int32_t toX,
                std::int32_t toY);

  Connection& c_;
  WindowVisual visual_;
  Window window_;
  std::int32_t x_;
  std::int32_t y_;
  std::int32_t width_;
  std::int32_t height_;
  ScreenArea area_;        // what the screen shows of the window
  std::int32_t tileLeft_;  // where the area's first column and row go in the tile
  std::int32_t tileTop_;
  std::vector<std::uint32_t> under_;  // the copy of the screen under area_, 0x00RRGGBB
  Pixmap pixmap_ = None;              // the blended area, on the server: the window's background tile
  GC gc_ = nullptr;
  XImage* band_ = nullptr;  // one band of the frame on its way to the server
  std::int32_t bandRows_ = 0;
  std::vector<std::uint32_t> blended_;  // a band of blended 0x00RRGGBB pixels
  std::vector<char> converted_;         // the band in the visual's layout, where it is not 0x00RRGGBB
  bool direct_ = false;                 // the visual's pixels are 0x00RRGGBB words: blended_ goes as it is
  std::uint32_t unusedBits_ = 0;        // bits of the depth no channel uses, set in every pixel
  bool showing_ = false;
  std::unique_ptr<SharedFrame> shared_;  // the frame blended in shared memory, instead of band_
  bool inFlight_ = false;                // the server may still read the shared frame
  struct Waiting {
    WindowPixels over;
    std::uint32_t backgroundRgb;
    std::uint8_t level;
  };
  std::optional<Waiting> waiting_;  // the level to draw once the server is done
};

}  // namespace intro::x11
