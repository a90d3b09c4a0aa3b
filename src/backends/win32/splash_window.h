// The splash window: a borderless popup of our own window class, without a
// taskbar button, that paints its picture from the top-left corner on a light grey
// background. A picture with transparent pixels is shown instead as a layered
// window made from its premultiplied pixels (UpdateLayeredWindow), so what is under
// the window shows through. Sizes and places are in pixels here; the runtime
// converts from twips.
//
// The window's size and place are the ones the program gives it; what Windows is
// given is that rectangle clipped to the screen (all its monitors), so a window
// larger than the screen costs what the screen shows of it and no more: its
// bitmap, every paint and every update of a layered window are bounded by the
// screen's pixels, not the picture's. The picture is drawn from the program's
// window corner, so what the screen shows is the same either way.
#pragma once

#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <cstdint>
#include <string>

#include "backends/win32/picture_file.h"

namespace intro::win32 {

class SplashWindow {
 public:
  // Nothing is created yet: the window is made hidden on first need (Handle), as big
  // and where it was asked to be until then: designSize, at the screen's corner.
  SplashWindow(std::string title, PixelSize designSize);
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  // The window, created on the first call; throws RuntimeError(PlatformFailure) when
  // Windows refuses it. Null once the window has been destroyed.
  HWND Handle();
  // Created and not yet destroyed, by us or by anyone else.
  bool Alive() const { return hwnd_ != nullptr; }

  // A top-down 32-bit bitmap of size for the picture, replacing any before: its
  // pixels, size.cx premultiplied 0xAARRGGBB words a row, for the picture to be
  // written straight into; nullptr when Windows cannot hold a bitmap that size.
  // Needs nothing of the screen, so it can be made while the desktop comes up.
  std::uint32_t* MakePictureBitmap(PixelSize size);
  // The same for part of the picture only: origin is where in the picture the
  // bitmap's top-left pixel lies.
  std::uint32_t* MakePictureBitmap(PixelSize size, POINT origin);
  // The bitmap selected into a memory DC of the screen, which paints and layers the
  // window from it; false (and the bitmap released) when there is no bitmap or
  // Windows refuses the DC.
  bool SelectPictureBitmap();
  std::uint32_t* PictureBits() const { return pictureBits_; }
  PixelSize PictureSize() const { return pictureSize_; }
  POINT PictureOrigin() const { return pictureOrigin_; }
  // The part of the window (from its corner, as the program places it) that the
  // screen shows: what Windows is given of it. Empty when none of it is on screen.
  PixelRect ShownPart() const;
  // A picture is to be shown whose bitmap the runtime makes later, once the window
  // has its place (a picture larger than the screen, of which only the part shown
  // is made).
  void AwaitPictureBitmap() { bitmapAwaited_ = true; }
  // The bitmap is shown from now on: painted as it is, or with perPixelAlpha the
  // window is layered from its pixels.
  void ShowPicture(bool perPixelAlpha);
  bool PerPixelAlpha() const { return perPixelAlpha_; }
  // The layered window's pixels at level (0 to 255) times their own alpha: what
  // SetLayeredWindowAttributes' LWA_ALPHA does for a window of one opacity. False
  // when Windows refused the update.
  bool SetLevel(BYTE level);
  // The layered window shown again from the bitmap, after its pixels changed.
  bool Refresh();
  PixelSize Size();
  void Resize(PixelSize size);
  void MoveTo(int x, int y);
  void Show();
  void Destroy();

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Create();
  void Paint();
  void ReleasePicture();
  bool UpdateLayered();
  // The rectangle Windows is given: the program's one clipped to the screen.
  RECT ShownRect() const;
  // Windows' window moved and sized to ShownRect.
  void Place();
  // Where in the bitmap the window's shown part starts.
  POINT BitmapSource() const;

  std::string title_;
  PixelSize size_;  // the size the program gives the window
  // A popup has no system default place (CW_USEDEFAULT is for overlapped windows):
  // it starts at the screen's corner until start-up centres it. The program's place.
  POINT place_{0, 0};
  HWND hwnd_ = nullptr;
  bool created_ = false;
  HINSTANCE instance_ = nullptr;
  HBRUSH background_ = nullptr;
  ATOM windowClass_ = 0;
  HDC pictureDc_ = nullptr;
  HBITMAP pictureBitmap_ = nullptr;
  HGDIOBJ dcOriginalBitmap_ = nullptr;
  std::uint32_t* pictureBits_ = nullptr;
  PixelSize pictureSize_{0, 0};
  POINT pictureOrigin_{0, 0};
  bool bitmapAwaited_ = false;
  bool pictureShown_ = false;
  bool shown_ = false;  // Show has been called: layered updates go to the screen from then on
  bool perPixelAlpha_ = false;
  BYTE level_ = 255;  // the layered window's constant alpha
};

}  // namespace intro::win32
