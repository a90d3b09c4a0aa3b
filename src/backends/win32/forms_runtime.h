// The forms runtime over Win32: the application's facts, the splash window, its
// timer and event loop, pictures, the screen and message boxes.
#pragma once

#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <memory>
#include <optional>
#include <string>

#include "backends/win32/picture_file.h"

namespace intro::win32 {

class SplashWindow;

class Win32Runtime : public FormsRuntime {
 public:
  Win32Runtime();
  ~Win32Runtime() override;

  std::string AppPath() override { return appPath_; }
  std::string ExeName() override { return exeName_; }
  std::string Command() override { return command_; }
  char PathSeparator() override;
  char DecimalSeparator() override;
  std::unique_ptr<FileSystemObject> CreateObject(const std::string& progId) override;
  void MsgBox(const std::string& prompt, const std::string& title) override;
  // A GUI program has no console: what its standard error gets, no user sees.
  void ConsoleLine(const std::string&) override {}

  WindowHandle hWnd() override;
  Picture LoadPicture(const std::string& path) override;
  void SetPicture(Picture picture) override;
  float Width() override;
  float Height() override;
  void SetWidth(float twips) override;
  void SetHeight(float twips) override;
  void Move(float left, float top) override;
  void SetBorderStyle(std::int16_t style) override;

  float ScreenWidth() override;
  float ScreenHeight() override;

  std::int32_t TimerInterval() override { return interval_; }
  void SetTimerInterval(std::int32_t milliseconds) override;
  void UnloadForm() override;
  void Run(FormEvents& form) override;

  // SetLayeredWindowAttributes on the splash window while it shows a picture with
  // transparent pixels, given the same meaning for a window layered from its pixels:
  // LWA_ALPHA's level becomes the blend's constant alpha, LWA_COLORKEY makes the key
  // colour's pixels transparent. True when carried out here (result: the call's
  // answer); false when the call is for Windows itself, as for an opaque picture.
  bool CarryLayeredAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags, BOOL& result);

 private:
  // Conversions at the screen's resolution: they wait for it to be read.
  int ToPixelsX(float twips);
  int ToPixelsY(float twips);
  float ToTwipsX(int pixels);
  float ToTwipsY(int pixels);
  // The screen's resolution read on a thread of its own, from construction on
  // (dpiX_, dpiY_), and waited for where it is first needed.
  void StartScreenRead();
  static DWORD WINAPI ReadScreen(void* runtime);
  void AwaitScreen();
  // The splash window, given its design size in pixels on first need.
  SplashWindow& Window();
  // The screen is still being read.
  bool ScreenPending() const;
  // A render of the picture at its own size made before the screen was known.
  struct EarlyRender {
    bool made = false;  // the window's bitmap holds it
    bool hasAlpha = false;
    bool failed = false;  // the picture turned out damaged part way
  };
  EarlyRender RenderEarly(PictureFile& file, PixelSize own);
  void RunTicks(FormEvents& form);
  void KeyOutPicture(std::uint32_t key);
  // The window's bitmap for a picture larger than the screen: only the part of it
  // the window shows on the screen where the window now is, rendered from the file
  // (again, after a move or a resize, while the file is kept).
  void MakeShownPart();

  std::string appPath_;
  std::string exeName_;
  std::string command_;
  HANDLE screenReader_ = nullptr;  // the thread reading the screen until it is waited for
  double dpiX_ = 0;
  double dpiY_ = 0;
  Imaging imaging_;
  std::unique_ptr<SplashWindow> window_;
  bool designSized_ = false;
  std::string picturePath_;  // the last picture loaded, for errors about it
  // The file the window's bitmap was made from, kept until the window shows: a colour
  // key that comes after the picture is taken out of its own pixels, before scaling.
  std::unique_ptr<PictureFile> pictureFile_;
  bool pictureScaled_ = false;  // the bitmap is the file scaled, not its own pixels
  // The picture is larger than the screen: the bitmap holds the part shown (shownPart_
  // of the picture of size shownSize_), made once the window has its place.
  bool partOnly_ = false;
  PixelSize shownSize_{0, 0};
  std::optional<PixelRect> shownPart_;
  std::optional<std::uint32_t> key_;  // the colour taken out of the picture, for a part made again
  std::int32_t interval_ = 0;
  FormEvents* events_ = nullptr;
  bool unloaded_ = false;
};

}  // namespace intro::win32
