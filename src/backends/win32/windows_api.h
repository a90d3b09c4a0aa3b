// The Windows functions the program calls, passed straight through to user32 and
// kernel32.
#pragma once

#include "platform/platform.h"

namespace intro::win32 {

class Win32Runtime;

class Win32Api : public WindowsApi {
 public:
  // runtime: the one whose splash window SetLayeredWindowAttributes may need to
  // carry over (see Win32Runtime::CarryLayeredAttributes); may be null.
  explicit Win32Api(Win32Runtime* runtime = nullptr) : runtime_(runtime) {}

  std::int32_t GetWindowLongA(WindowHandle hWnd, std::int32_t nIndex) override;
  std::int32_t SetWindowLongA(WindowHandle hWnd, std::int32_t nIndex, std::int32_t dwNewLong) override;
  std::int32_t SetLayeredWindowAttributes(WindowHandle hWnd, std::uint32_t crKey, std::uint8_t bAlpha,
                                          std::uint32_t dwFlags) override;
  std::int32_t SetWindowPos(WindowHandle hWnd, WindowHandle hWndInsertAfter, std::int32_t X, std::int32_t Y,
                            std::int32_t cx, std::int32_t cy, std::uint32_t uFlags) override;
  std::uint32_t GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                                         char* lpReturnedString, std::uint32_t nSize, const char* lpFileName) override;
  std::int32_t WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                          const char* lpFileName) override;
  std::int32_t GetVersionExA(OsVersionInfo* lpVersionInformation) override;
  void Sleep(std::uint32_t dwMilliseconds) override;

 private:
  Win32Runtime* runtime_;
};

}  // namespace intro::win32
