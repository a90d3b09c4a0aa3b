// GetPrivateProfileString and WritePrivateProfileString over real files: the shared
// settings-file logic on a descriptor opened without blocking. The first read of a
// file in a run records where it was found (the write goes there, and only to that
// file) and removes what killed writes left beside it.
#include "posix/profile.h"

#include <cerrno>

#include "posix/profile_file.h"
#include "posix/profile_replace.h"
#include "posix/settings_place.h"
#include "profile/profile_text.h"
#include "profile/profile_writer.h"

namespace intro::posix {

std::uint32_t ReadSettingsString(const char* section, const char* key, const char* def, char* buffer,
                                 std::uint32_t size, const char* file, int& error) {
  error = 0;
  if (file == nullptr) return profile::ReadString(nullptr, section, key, def, buffer, size);
  const SettingsDescriptor open(file);
  if (open.Fd() < 0 && open.Error() != ENOENT && open.Error() != ENOTDIR) error = open.Error();
  if (!open.IsRegular()) return profile::ReadString(nullptr, section, key, def, buffer, size);
  if (const std::shared_ptr<SettingsPlace> place = RememberRead(file, open.Fd())) RemoveLeftoversAt(*place);
  DescriptorSource source(open.Fd());
  return profile::ReadString(&source, section, key, def, buffer, size);
}

// A file that cannot be opened, or is no regular file, gives def.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file) {
  int ignored = 0;
  return ReadSettingsString(section, key, def, buffer, size, file, ignored);
}

std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  PosixSettingsStore store;
  return profile::WriteString(store, section, key, value, file);
}

}  // namespace intro::posix
