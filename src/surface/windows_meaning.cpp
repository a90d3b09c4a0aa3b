// The Windows functions over a splash surface. Each keeps the Windows rules the
// program relies on: only a layered window takes layered attributes, each call sets
// both attributes, a window that stops being layered loses its effects, and a call
// on a handle that is not the splash's fails.
#include "surface/windows_meaning.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "posix/profile.h"

namespace intro::surface {

namespace {

constexpr std::uint32_t kVersionInfoSize = sizeof(OsVersionInfo);
// The version answered: 5.1 (layered windows) where the surface can be made
// see-through, so the effects run wherever they can be shown; 4.0 elsewhere.
constexpr std::uint32_t kLayeredMajor = 5;
constexpr std::uint32_t kLayeredMinor = 1;
constexpr std::uint32_t kPlainMajor = 4;
constexpr std::uint32_t kPlainMinor = 0;
constexpr std::uint32_t kPlatformWin32Nt = 2;
constexpr std::uint8_t kOpaque = 255;

constexpr std::uint32_t kChannelMask = 0xFF;
constexpr int kFarShift = 16;
constexpr int kMiddleShift = 8;

class SurfaceWindowsApi : public WindowsApi {
 public:
  explicit SurfaceWindowsApi(std::unique_ptr<SplashSurface> splash) : splash_(std::move(splash)) {}

  std::int32_t GetWindowLongA(WindowHandle hWnd, std::int32_t nIndex) override {
    if (!splash_->IsSplash(hWnd) || nIndex != GWL_EXSTYLE) return 0;
    return exStyle_;
  }

  std::int32_t SetWindowLongA(WindowHandle hWnd, std::int32_t nIndex, std::int32_t dwNewLong) override {
    if (!splash_->IsSplash(hWnd) || nIndex != GWL_EXSTYLE) return 0;
    const std::int32_t previous = exStyle_;
    exStyle_ = dwNewLong;
    // As on Windows, a window that stops being layered loses its layered effects.
    if ((previous & WS_EX_LAYERED) != 0 && (dwNewLong & WS_EX_LAYERED) == 0) {
      splash_->SetOpacityLevel(kOpaque);
      splash_->SetSeeThroughColour(std::nullopt);
    }
    return previous;
  }

  std::int32_t SetLayeredWindowAttributes(WindowHandle hWnd, std::uint32_t crKey, std::uint8_t bAlpha,
                                          std::uint32_t dwFlags) override {
    // Only a layered window takes these attributes, as on Windows.
    if (!splash_->IsSplash(hWnd) || (exStyle_ & WS_EX_LAYERED) == 0) return 0;
    // Each call sets both attributes, as on Windows: a flag not given turns its effect off.
    splash_->SetOpacityLevel((dwFlags & LWA_ALPHA) != 0 ? bAlpha : kOpaque);
    const bool keyed = (dwFlags & LWA_COLORKEY) != 0;
    if (keyed && !splash_->CanSeeThrough()) return 0;
    splash_->SetSeeThroughColour(keyed ? std::optional<std::uint32_t>(RgbOfColorRef(crKey)) : std::nullopt);
    return 1;
  }

  std::int32_t SetWindowPos(WindowHandle hWnd, WindowHandle hWndInsertAfter, std::int32_t X, std::int32_t Y,
                            std::int32_t cx, std::int32_t cy, std::uint32_t uFlags) override {
    if (!splash_->IsSplash(hWnd)) return 0;
    // The topmost group is the windowing system's "above" layer. Other insert-after
    // values name places within a group, which a window manager keeps for itself.
    if (hWndInsertAfter == HWND_TOPMOST) splash_->KeepAbove(true);
    if (hWndInsertAfter == HWND_NOTOPMOST) splash_->KeepAbove(false);
    if ((uFlags & SWP_NOMOVE) == 0) splash_->MoveTo(X, Y);
    if ((uFlags & SWP_NOSIZE) == 0) splash_->Resize(cx, cy);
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
    const bool layered = splash_->CanSeeThrough();
    info->dwMajorVersion = layered ? kLayeredMajor : kPlainMajor;
    info->dwMinorVersion = layered ? kLayeredMinor : kPlainMinor;
    info->dwBuildNumber = 0;
    info->dwPlatformId = kPlatformWin32Nt;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return 1;
  }

  void Sleep(std::uint32_t dwMilliseconds) override { splash_->Wait(dwMilliseconds); }

 private:
  std::unique_ptr<SplashSurface> splash_;
  std::int32_t exStyle_ = 0;  // the splash's extended style; nothing but the program sets it
};

}  // namespace

std::uint32_t RgbOfColorRef(std::uint32_t colorRef) {
  const std::uint32_t red = colorRef & kChannelMask;
  const std::uint32_t green = (colorRef >> kMiddleShift) & kChannelMask;
  const std::uint32_t blue = (colorRef >> kFarShift) & kChannelMask;
  return red << kFarShift | green << kMiddleShift | blue;
}

std::unique_ptr<WindowsApi> MakeWindowsApi(std::unique_ptr<SplashSurface> splash) {
  return std::make_unique<SurfaceWindowsApi>(std::move(splash));
}

}  // namespace intro::surface
