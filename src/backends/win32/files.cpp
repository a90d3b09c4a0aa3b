// kernel32's file test and profile read; the profile write goes through the settings
// writer both programs share (see WritePrivateProfileString in files.h). The first read
// of a file in a run also removes what killed writes left beside it.
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <algorithm>
#include <string>

#include "backends/win32/files.h"
#include "backends/win32/files_replace.h"
#include "backends/win32/unicode_text.h"
#include "platform/errors.h"
#include "profile/profile_first_read.h"
#include "profile/profile_writer.h"

namespace intro::win32 {

namespace {

constexpr unsigned char kUtf8Continuation = 0xC0;
constexpr unsigned char kUtf8ContinuationMark = 0x80;
constexpr DWORD kByteOrderMarkRead = 3;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's own words for an error, without the line break it ends them with.
std::string SystemReason(DWORD error) {
  wchar_t* words = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::string reason = length > 0 && words != nullptr ? Utf8FromWide(std::wstring_view(words, length)) : std::string();
  if (words != nullptr) ::LocalFree(words);
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

// Whether kernel32 reads the file as Unicode text: it starts with a byte-order mark
// (UTF-16 in either order, or UTF-8). The A function then hands back only what the
// ANSI code page holds of it.
bool HasByteOrderMark(const std::wstring& file) {
  const HANDLE handle =
      ::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  unsigned char head[kByteOrderMarkRead] = {};
  DWORD got = 0;
  const bool read = ::ReadFile(handle, head, kByteOrderMarkRead, &got, nullptr) != 0;
  ::CloseHandle(handle);
  if (!read || got < 2) return false;
  return (head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF) ||
         (got == kByteOrderMarkRead && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF);
}

// Puts value into buffer as GetPrivateProfileStringA does, cut to fit (never inside a
// character) and ended with a zero; the number of bytes put, without the zero.
std::uint32_t CopyOut(const std::string& value, char* buffer, std::uint32_t size) {
  std::size_t length = std::min<std::size_t>(value.size(), size - 1);
  if (length < value.size()) {
    while (length > 0 && (static_cast<unsigned char>(value[length]) & kUtf8Continuation) == kUtf8ContinuationMark) {
      --length;
    }
  }
  value.copy(buffer, length);
  buffer[length] = '\0';
  return static_cast<std::uint32_t>(length);
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file) {
  if (file != nullptr && profile::FirstReadOf(file)) {
    RemoveLeftoversOf(file);
    // kernel32 reads a file it cannot open as an empty one, and every setting would
    // look missing: the program says what is wrong instead.
    const DWORD error = KeepFileRead(file);
    if (error != 0) {
      throw RuntimeError(ErrorKind::PlatformFailure, std::string("The settings file ") + file, "cannot be read",
                         SystemReason(error));
    }
  }
  if (file == nullptr || section == nullptr || key == nullptr || def == nullptr || size == 0) {
    return ::GetPrivateProfileStringA(section, key, def, buffer, size, file);
  }
  // The program's own ANSI call wherever the ANSI code page holds the names and the
  // file is read in it; its answer comes back in UTF-8, as all text inside.
  std::string ansiFile;
  std::string ansiSection;
  std::string ansiKey;
  std::string ansiDefault;
  const std::wstring wideFile = WideFromUtf8(file);
  if (AnsiFromUtf8(file, ansiFile) && AnsiFromUtf8(section, ansiSection) && AnsiFromUtf8(key, ansiKey) &&
      AnsiFromUtf8(def, ansiDefault) && !HasByteOrderMark(wideFile)) {
    std::string ansi(size, '\0');
    const DWORD length = ::GetPrivateProfileStringA(ansiSection.c_str(), ansiKey.c_str(), ansiDefault.c_str(),
                                                    ansi.data(), size, ansiFile.c_str());
    ansi.resize(std::min<std::size_t>(length, ansi.size()));
    return CopyOut(Utf8FromAnsi(ansi), buffer, size);
  }
  // Else the wide function: the file's names in full Unicode.
  std::wstring wide(size, L'\0');
  const DWORD length = ::GetPrivateProfileStringW(WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(),
                                                  WideFromUtf8(def).c_str(), wide.data(), size, wideFile.c_str());
  wide.resize(std::min<std::size_t>(length, wide.size()));
  return CopyOut(Utf8FromWide(wide), buffer, size);
}

std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  Win32SettingsStore store;
  return profile::WriteString(store, section, key, value, file);
}

}  // namespace intro::win32
