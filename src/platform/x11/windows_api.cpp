// The Windows functions on X11. The extended style is a word kept for the splash
// window; the layered attributes become its opacity property and its shape; the
// topmost group is _NET_WM_STATE_ABOVE. The settings file is the POSIX service;
// Sleep too, watching the X connection while it sleeps.
#include "platform/x11/windows_api.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/profile.h"
#include "platform/x11/layered.h"

namespace intro::x11 {

namespace {

constexpr std::uint32_t kVersionInfoSize = sizeof(OsVersionInfo);
// The version answered: 5.1 (layered windows) where the server can shape windows,
// so the effects run wherever they can be shown; 4.0 elsewhere.
constexpr std::uint32_t kLayeredMajor = 5;
constexpr std::uint32_t kLayeredMinor = 1;
constexpr std::uint32_t kPlainMajor = 4;
constexpr std::uint32_t kPlainMinor = 0;
constexpr std::uint32_t kPlatformWin32Nt = 2;

class X11WindowsApi : public WindowsApi {
 public:
  explicit X11WindowsApi(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  std::int32_t GetWindowLongA(WindowHandle hWnd, std::int32_t nIndex) override {
    if (Splash(hWnd) == nullptr || nIndex != GWL_EXSTYLE) return 0;
    return exStyle_;
  }

  std::int32_t SetWindowLongA(WindowHandle hWnd, std::int32_t nIndex, std::int32_t dwNewLong) override {
    SplashWindow* window = Splash(hWnd);
    if (window == nullptr || nIndex != GWL_EXSTYLE) return 0;
    const std::int32_t previous = exStyle_;
    exStyle_ = dwNewLong;
    // As on Windows, a window that stops being layered loses its layered effects.
    if ((previous & WS_EX_LAYERED) != 0 && (dwNewLong & WS_EX_LAYERED) == 0) {
      window->SetOpacity(kOpaque);
      window->SetColourKey(std::nullopt);
    }
    return previous;
  }

  std::int32_t SetLayeredWindowAttributes(WindowHandle hWnd, std::uint32_t crKey, std::uint8_t bAlpha,
                                          std::uint32_t dwFlags) override {
    SplashWindow* window = Splash(hWnd);
    // Only a layered window takes these attributes, as on Windows.
    if (window == nullptr || (exStyle_ & WS_EX_LAYERED) == 0) return 0;
    // Each call sets both attributes, as on Windows: a flag not given turns its effect off.
    window->SetOpacity((dwFlags & LWA_ALPHA) != 0 ? bAlpha : kOpaque);
    const bool keyed = (dwFlags & LWA_COLORKEY) != 0;
    // A colour key is a window shape, which needs the server's Shape extension.
    if (keyed && !session_->Display().hasShape) return 0;
    window->SetColourKey(keyed ? std::optional<std::uint32_t>(RgbOfColorRef(crKey)) : std::nullopt);
    return 1;
  }

  std::int32_t SetWindowPos(WindowHandle hWnd, WindowHandle hWndInsertAfter, std::int32_t X, std::int32_t Y,
                            std::int32_t cx, std::int32_t cy, std::uint32_t uFlags) override {
    SplashWindow* window = Splash(hWnd);
    if (window == nullptr) return 0;
    // The topmost group is the manager's "above" layer. Other insert-after values
    // name places within a group, which a manager keeps for itself.
    if (hWndInsertAfter == HWND_TOPMOST) window->SetAbove(true);
    if (hWndInsertAfter == HWND_NOTOPMOST) window->SetAbove(false);
    if ((uFlags & SWP_NOMOVE) == 0) window->MoveTo(X, Y);
    if ((uFlags & SWP_NOSIZE) == 0) window->Resize(std::max(cx, kMinSize), std::max(cy, kMinSize));
    return 1;
  }

  std::uint32_t GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                         char* lpReturnedString, std::uint32_t nSize, const char* lpFileName) override {
    int error = 0;
    const std::uint32_t count =
        posix::ReadSettingsString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName, error);
    // A settings file that is there but cannot be opened would read as empty and
    // end in a misleading complaint about the picture: the report says why instead.
    if (error != 0) {
      throw RuntimeError(ErrorKind::PlatformFailure, std::string("The settings file ") + lpFileName, "cannot be read",
                         std::strerror(error));
    }
    return count;
  }

  std::int32_t WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                          const char* lpFileName) override {
    return posix::WritePrivateProfileString(lpAppName, lpKeyName, lpString, lpFileName);
  }

  std::int32_t GetVersionExA(OsVersionInfo* info) override {
    if (info == nullptr || info->dwOSVersionInfoSize != kVersionInfoSize) return 0;
    const bool layered = session_->HasDisplay() && session_->Display().hasShape;
    info->dwMajorVersion = layered ? kLayeredMajor : kPlainMajor;
    info->dwMinorVersion = layered ? kLayeredMinor : kPlainMinor;
    info->dwBuildNumber = 0;
    info->dwPlatformId = kPlatformWin32Nt;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return 1;
  }

  void Sleep(std::uint32_t dwMilliseconds) override {
    // A blocking sleep that handles no events; with a display it still watches the
    // connection, so a server lost during a long hold ends the program at once.
    if (!session_->HasDisplay()) {
      posix::SleepMilliseconds(dwMilliseconds);
      return;
    }
    // The window shows the level it holds before the program blocks.
    if (SplashWindow* window = session_->ExistingWindow()) window->FinishDrawing();
    session_->Display().SleepWatching(std::int64_t{dwMilliseconds} * kNsPerMillisecond);
  }

 private:
  static constexpr std::uint8_t kOpaque = 255;
  static constexpr std::int64_t kNsPerMillisecond = 1000 * 1000;

  // The splash window when hWnd is its handle; null for any other handle, as
  // Windows fails a call on a window that does not exist.
  SplashWindow* Splash(WindowHandle hWnd) {
    SplashWindow* window = session_->ExistingWindow();
    return window != nullptr && window->IsHandle(hWnd) ? window : nullptr;
  }

  std::shared_ptr<Session> session_;
  std::int32_t exStyle_ = 0;  // the window's extended style; nothing but the program sets it
};

}  // namespace

std::unique_ptr<WindowsApi> MakeWindowsApi(std::shared_ptr<Session> session) {
  return std::make_unique<X11WindowsApi>(std::move(session));
}

}  // namespace intro::x11
