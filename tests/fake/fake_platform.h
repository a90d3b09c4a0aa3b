// A recording fake of the whole platform: the Windows functions and the forms
// runtime. Settings files and pictures are real files (the profile functions and
// the picture decoder are the real ones); everything the program does to its
// window, timer and message boxes is recorded, and ticks come from a manual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rules/form_design.h"

namespace intro::fake {

struct MessageBox {
  std::string prompt;
  std::string title;
};

// One call of SetLayeredWindowAttributes.
struct LayeredCall {
  WindowHandle hWnd;
  std::uint32_t key;
  std::uint8_t alpha;
  std::uint32_t flags;
};

class FakePlatform : public WindowsApi, public FormsRuntime {
 public:
  FakePlatform();

  // --- What the test sets up -------------------------------------------------
  std::string appPath = "/opt/intro";
  std::string exeName = "intro";
  std::string command;
  char separator = '/';
  char decimal = '.';
  std::uint32_t majorVersion = 10;
  bool objectMissing = false;        // CreateObject fails
  float screenWidth = 1920 * 15.0F;  // twips: 15 a pixel at 96 dpi
  float screenHeight = 1080 * 15.0F;
  std::optional<Picture> picture;    // what LoadPicture gives; else the file decoded at 96 dpi
  std::int32_t initialExStyle = 0;   // the window's extended style before any change
  bool failSetWindowPos = false;     // SetWindowPos reports a failure by throwing
  // Called after each FileExists, with the path and the answer given.
  std::function<void(const std::string&, bool)> afterFileExists;
  std::int64_t tickLimit = 100000;   // Run stops here, so a faulty program cannot hang a test

  // --- What the fake saw -------------------------------------------------------
  std::vector<std::string> calls;    // every platform call, in order, by name
  std::vector<MessageBox> boxes;
  std::vector<std::string> consoleLines;  // ConsoleLine's texts
  std::vector<LayeredCall> layered;
  std::vector<std::uint32_t> sleeps;
  std::vector<WindowHandle> insertAfter;  // SetWindowPos's second argument
  std::vector<std::string> fileTests;     // paths given to FileExists
  std::int32_t exStyle = 0;
  std::int32_t interval = 0;
  std::vector<std::int32_t> intervalsSet;
  std::int16_t borderStyle = -1;          // -1: never set
  float width = kDesignWidthTwips, height = kDesignHeightTwips, left = 0, top = 0;
  bool pictureSet = false;
  Picture shown;
  bool unloaded = false;
  int unloadEvents = 0;
  std::int64_t ticks = 0;                 // ticks delivered by Run
  std::int64_t clockMs = 0;               // the manual clock: intervals plus sleeps
  bool ran = false;

  static constexpr WindowHandle kWindow = 0x2A;

  // --- WindowsApi --------------------------------------------------------------
  std::int32_t GetWindowLongA(WindowHandle hWnd, std::int32_t nIndex) override;
  std::int32_t SetWindowLongA(WindowHandle hWnd, std::int32_t nIndex, std::int32_t dwNewLong) override;
  std::int32_t SetLayeredWindowAttributes(WindowHandle hWnd, std::uint32_t crKey, std::uint8_t bAlpha,
                                          std::uint32_t dwFlags) override;
  std::int32_t SetWindowPos(WindowHandle hWnd, WindowHandle hWndInsertAfter, std::int32_t X, std::int32_t Y,
                            std::int32_t cx, std::int32_t cy, std::uint32_t uFlags) override;
  std::uint32_t GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                         char* lpReturnedString, std::uint32_t nSize,
                                         const char* lpFileName) override;
  std::int32_t WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                          const char* lpFileName) override;
  std::int32_t GetVersionExA(OsVersionInfo* lpVersionInformation) override;
  void Sleep(std::uint32_t dwMilliseconds) override;

  // --- FormsRuntime -------------------------------------------------------------
  std::string AppPath() override { return appPath; }
  std::string ExeName() override { return exeName; }
  std::string Command() override { return command; }
  char PathSeparator() override { return separator; }
  char DecimalSeparator() override { return decimal; }
  std::unique_ptr<FileSystemObject> CreateObject(const std::string& progId) override;
  void MsgBox(const std::string& prompt, const std::string& title) override;
  void ConsoleLine(const std::string& text) override { consoleLines.push_back(text); }
  WindowHandle hWnd() override { return kWindow; }
  Picture LoadPicture(const std::string& path) override;
  void SetPicture(Picture p) override;
  float Width() override { return width; }
  float Height() override { return height; }
  void SetWidth(float twips) override;
  void SetHeight(float twips) override;
  void Move(float toLeft, float toTop) override;
  void SetBorderStyle(std::int16_t style) override;
  float ScreenWidth() override { return screenWidth; }
  float ScreenHeight() override { return screenHeight; }
  std::int32_t TimerInterval() override { return interval; }
  void SetTimerInterval(std::int32_t milliseconds) override;
  void UnloadForm() override;
  void Run(FormEvents& form) override;

  // The opacity levels applied with LWA_ALPHA, in order.
  std::vector<int> AlphaLevels() const;

 private:
  FormEvents* events_ = nullptr;
};

}  // namespace intro::fake
