// The services the program needs from outside, as the portable core sees them:
// the Windows functions it calls (under their own names and meaning), the forms
// runtime that hosts its window, and the file-system object. No OS type crosses
// this header; each backend (win32, x11) and the test fake implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace intro {

// A native window handle: a 32-bit value passed by value, as the Windows functions take it.
using WindowHandle = std::int32_t;

// Windows' OSVERSIONINFOA, byte for byte (148 bytes).
struct OsVersionInfo {
  std::uint32_t dwOSVersionInfoSize;
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OsVersionInfo) == 148, "OSVERSIONINFOA is 148 bytes");

// Constants of the Windows functions, under their Windows names.
constexpr std::int32_t GWL_EXSTYLE = -20;
constexpr std::int32_t WS_EX_LAYERED = 0x80000;
constexpr std::uint32_t LWA_COLORKEY = 1;
constexpr std::uint32_t LWA_ALPHA = 2;
constexpr WindowHandle HWND_TOPMOST = -1;
constexpr WindowHandle HWND_NOTOPMOST = -2;
constexpr std::uint32_t SWP_NOSIZE = 1;
constexpr std::uint32_t SWP_NOMOVE = 2;

// The Windows functions of user32 and kernel32 that the program calls. On Windows
// they pass straight through; elsewhere a backend gives them the same meaning.
class WindowsApi {
 public:
  virtual ~WindowsApi() = default;

  virtual std::int32_t GetWindowLongA(WindowHandle hWnd, std::int32_t nIndex) = 0;
  virtual std::int32_t SetWindowLongA(WindowHandle hWnd, std::int32_t nIndex, std::int32_t dwNewLong) = 0;
  virtual std::int32_t SetLayeredWindowAttributes(WindowHandle hWnd, std::uint32_t crKey, std::uint8_t bAlpha,
                                                  std::uint32_t dwFlags) = 0;
  virtual std::int32_t SetWindowPos(WindowHandle hWnd, WindowHandle hWndInsertAfter, std::int32_t X, std::int32_t Y,
                                    std::int32_t cx, std::int32_t cy, std::uint32_t uFlags) = 0;
  virtual std::uint32_t GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                                 char* lpReturnedString, std::uint32_t nSize,
                                                 const char* lpFileName) = 0;
  virtual std::int32_t WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                                  const char* lpFileName) = 0;
  virtual std::int32_t GetVersionExA(OsVersionInfo* lpVersionInformation) = 0;
  virtual void Sleep(std::uint32_t dwMilliseconds) = 0;
};

// A decoded picture. Pixels are 0xAARRGGBB words with the colour premultiplied by
// the alpha (an opaque pixel has AA = 0xFF, a fully transparent one is 0), rows top
// to bottom. hasAlpha is true only when some pixel is not opaque; a picture without
// it (every BMP and JPEG) is shown exactly as its colours say. Width and Height are
// the picture's size in HIMETRIC (1/100 mm): its pixel size at the screen's resolution.
struct Picture {
  std::int32_t widthPx = 0;
  std::int32_t heightPx = 0;
  std::vector<std::uint32_t> pixels;
  bool hasAlpha = false;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// The file-system object: every file-existence test goes through it.
class FileSystemObject {
 public:
  virtual ~FileSystemObject() = default;
  // True only when a file (not a folder) exists at path.
  virtual bool FileExists(const std::string& path) = 0;
};

// The events the runtime raises on the window object once it runs.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void Timer() = 0;                       // tmrFade's Timer event
  virtual void Unload() = 0;                      // raised when the window is unloaded
};

// The forms runtime: hosts the one window and its timer, loads pictures, shows
// message boxes and knows the application's facts. Every failure it reports is a
// RuntimeError (errors.h).
class FormsRuntime {
 public:
  virtual ~FormsRuntime() = default;

  // Application facts.
  virtual std::string AppPath() = 0;      // folder that holds the executable
  virtual std::string ExeName() = 0;      // executable's name without its extension
  virtual std::string Command() = 0;      // command-line text after the program's name
  virtual char PathSeparator() = 0;       // the directory separator tested for and inserted
  virtual char DecimalSeparator() = 0;    // the user's locale's decimal separator

  // Creates the object registered under progId; throws RuntimeError when it cannot.
  virtual std::unique_ptr<FileSystemObject> CreateObject(const std::string& progId) = 0;

  // Modal message box with the prompt, one OK button, no icon and the title;
  // returns when dismissed. Line breaks in prompt are CR LF.
  virtual void MsgBox(const std::string& prompt, const std::string& title) = 0;
  // One line for the user's terminal (standard error), beside a box that cannot say all
  // of it; a program without a console drops it.
  virtual void ConsoleLine(const std::string& text) = 0;

  // The window. Sizes and positions are in twips (1/1440 inch).
  virtual WindowHandle hWnd() = 0;
  virtual Picture LoadPicture(const std::string& path) = 0;  // throws RuntimeError on a bad picture
  virtual void SetPicture(Picture picture) = 0;               // drawn at the top-left, natural size
  virtual float Width() = 0;
  virtual float Height() = 0;
  virtual void SetWidth(float twips) = 0;
  virtual void SetHeight(float twips) = 0;
  virtual void Move(float left, float top) = 0;
  virtual void SetBorderStyle(std::int16_t style) = 0;

  // The screen the window is centred on, in twips.
  virtual float ScreenWidth() = 0;
  virtual float ScreenHeight() = 0;

  // tmrFade. Setting an interval the timer refuses (a negative one) throws RuntimeError.
  virtual std::int32_t TimerInterval() = 0;
  virtual void SetTimerInterval(std::int32_t milliseconds) = 0;

  // Unloads the window: raises Unload, destroys the window and its timer; Run then returns.
  virtual void UnloadForm() = 0;

  // Shows the window and runs the event loop, raising events on form, until the
  // window is unloaded.
  virtual void Run(FormEvents& form) = 0;
};

}  // namespace intro
