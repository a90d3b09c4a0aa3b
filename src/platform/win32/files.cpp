// kernel32's file test and profile read; the profile write goes through the settings
// writer both programs share (see WritePrivateProfileString in files.h). The first read
// of a file in a run also removes what killed writes left beside it.
#include "platform/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <string>

#include "platform/errors.h"
#include "platform/profile/profile_first_read.h"
#include "platform/profile/profile_writer.h"
#include "platform/win32/files.h"
#include "platform/win32/files_replace.h"

namespace intro::win32 {

namespace {

// The system's own words for an error, without the line break it ends them with.
std::string SystemReason(DWORD error) {
  char* words = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&words), 0, nullptr);
  std::string reason = length > 0 && words != nullptr ? std::string(words, length) : std::string();
  if (words != nullptr) ::LocalFree(words);
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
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
  return ::GetPrivateProfileStringA(section, key, def, buffer, size, file);
}

std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  Win32SettingsStore store;
  return profile::WriteString(store, section, key, value, file);
}

}  // namespace intro::win32
