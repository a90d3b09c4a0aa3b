// The splash window: a borderless popup of our own window class, without a
// taskbar button, that paints its picture from the top-left corner at its natural
// size on a light grey background. Sizes and places are in pixels here; the
// runtime converts from twips.
#pragma once

#include "platform/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <string>

namespace intro::win32 {

struct PixelSize {
  int cx;
  int cy;
};

class SplashWindow {
 public:
  // Nothing is created yet: the window is made hidden on first need, designSize big.
  SplashWindow(std::string title, PixelSize designSize);
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  // The window, created on the first call; throws RuntimeError(PlatformFailure) when
  // Windows refuses it. Null once the window has been destroyed.
  HWND Handle();
  // Created and not yet destroyed, by us or by anyone else.
  bool Alive() const { return hwnd_ != nullptr; }

  // Makes the picture's bitmap once and paints it from now on; false when Windows
  // cannot hold a bitmap that size.
  bool SetPicture(const Picture& picture);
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

  std::string title_;
  PixelSize designSize_;
  HWND hwnd_ = nullptr;
  bool created_ = false;
  HINSTANCE instance_ = nullptr;
  HBRUSH background_ = nullptr;
  ATOM windowClass_ = 0;
  HDC pictureDc_ = nullptr;
  HBITMAP pictureBitmap_ = nullptr;
  HGDIOBJ dcOriginalBitmap_ = nullptr;
  PixelSize pictureSize_{0, 0};
};

}  // namespace intro::win32
