// kernel32's file test and profile read; the profile write goes through the settings
// writer both programs share (see WritePrivateProfileString in files.h). The first read
// of a file in a run also removes what killed writes left beside it.
#include "platform/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include "platform/profile/profile_first_read.h"
#include "platform/profile/profile_writer.h"
#include "platform/win32/files.h"
#include "platform/win32/files_replace.h"

namespace intro::win32 {

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file) {
  if (file != nullptr && profile::FirstReadOf(file)) {
    RemoveLeftoversOf(file);
    KeepFileRead(file);
  }
  return ::GetPrivateProfileStringA(section, key, def, buffer, size, file);
}

std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  Win32SettingsStore store;
  return profile::WriteString(store, section, key, value, file);
}

}  // namespace intro::win32
