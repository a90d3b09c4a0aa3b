// The Windows functions of user32 and kernel32, unchanged: handles cross as 32-bit
// values, our OSVERSIONINFOA record is Windows' own.
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <cstddef>

#include "backends/win32/files.h"
#include "backends/win32/forms_runtime.h"
#include "backends/win32/windows_api.h"

namespace intro::win32 {

// GetVersionExA fills our record in place of its own, so the two must agree byte for byte.
static_assert(sizeof(OsVersionInfo) == sizeof(OSVERSIONINFOA));
static_assert(offsetof(OsVersionInfo, dwOSVersionInfoSize) == offsetof(OSVERSIONINFOA, dwOSVersionInfoSize));
static_assert(offsetof(OsVersionInfo, dwMajorVersion) == offsetof(OSVERSIONINFOA, dwMajorVersion));
static_assert(offsetof(OsVersionInfo, dwMinorVersion) == offsetof(OSVERSIONINFOA, dwMinorVersion));
static_assert(offsetof(OsVersionInfo, dwBuildNumber) == offsetof(OSVERSIONINFOA, dwBuildNumber));
static_assert(offsetof(OsVersionInfo, dwPlatformId) == offsetof(OSVERSIONINFOA, dwPlatformId));
static_assert(offsetof(OsVersionInfo, szCSDVersion) == offsetof(OSVERSIONINFOA, szCSDVersion));
static_assert(sizeof(OsVersionInfo::szCSDVersion) == sizeof(OSVERSIONINFOA::szCSDVersion));

std::int32_t Win32Api::GetWindowLongA(WindowHandle hWnd, std::int32_t nIndex) {
  return ::GetWindowLongA(ToHwnd(hWnd), nIndex);
}

std::int32_t Win32Api::SetWindowLongA(WindowHandle hWnd, std::int32_t nIndex, std::int32_t dwNewLong) {
  return ::SetWindowLongA(ToHwnd(hWnd), nIndex, dwNewLong);
}

std::int32_t Win32Api::SetLayeredWindowAttributes(WindowHandle hWnd, std::uint32_t crKey, std::uint8_t bAlpha,
                                                  std::uint32_t dwFlags) {
  // A window layered from its pixels (a picture with transparency) cannot take these
  // attributes from Windows; the runtime gives them the same meaning there.
  BOOL carried = FALSE;
  if (runtime_ != nullptr && runtime_->CarryLayeredAttributes(ToHwnd(hWnd), crKey, bAlpha, dwFlags, carried))
    return carried;
  return ::SetLayeredWindowAttributes(ToHwnd(hWnd), crKey, bAlpha, dwFlags);
}

std::int32_t Win32Api::SetWindowPos(WindowHandle hWnd, WindowHandle hWndInsertAfter, std::int32_t X, std::int32_t Y,
                                    std::int32_t cx, std::int32_t cy, std::uint32_t uFlags) {
  // Without SWP_NOACTIVATE, Windows activates the window it moves in the stacking
  // order, and Wine then hands it the X input focus: the splash's stacking must never
  // take the keyboard from what the user is doing, so no move here activates.
  return ::SetWindowPos(ToHwnd(hWnd), ToHwnd(hWndInsertAfter), X, Y, cx, cy, uFlags | SWP_NOACTIVATE);
}

std::uint32_t Win32Api::GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                                 char* lpReturnedString, std::uint32_t nSize, const char* lpFileName) {
  return GetPrivateProfileString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName);
}

std::int32_t Win32Api::WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                                  const char* lpFileName) {
  return WritePrivateProfileString(lpAppName, lpKeyName, lpString, lpFileName);
}

std::int32_t Win32Api::GetVersionExA(OsVersionInfo* lpVersionInformation) {
  return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(lpVersionInformation));
}

void Win32Api::Sleep(std::uint32_t dwMilliseconds) { ::Sleep(dwMilliseconds); }

}  // namespace intro::win32
