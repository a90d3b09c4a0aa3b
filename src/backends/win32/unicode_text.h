// The Windows program's text inside is UTF-8: the names Windows gives (its module
// path, its command line, the files a settings file names) can hold any character,
// and the system's ANSI code page holds few of them. Text goes to Windows as UTF-16
// (the wide functions) and comes back from it as UTF-8, through these two.
#pragma once

#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <string>
#include <string_view>

namespace intro::win32 {

inline std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

inline std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// Text in the system's ANSI code page (what the A functions hand back) as UTF-8.
inline std::string Utf8FromAnsi(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return Utf8FromWide(wide);
}

// The UTF-8 text in the ANSI code page, when every character of it is there.
inline bool AnsiFromUtf8(std::string_view text, std::string& ansi) {
  const std::wstring wide = WideFromUtf8(text);
  ansi.clear();
  if (wide.empty()) return text.empty();
  BOOL lost = FALSE;
  const int size = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &lost);
  if (length <= 0 || lost != FALSE) return false;
  ansi.assign(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length, nullptr, &lost);
  return lost == FALSE;
}

}  // namespace intro::win32
