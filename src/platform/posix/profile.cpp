// GetPrivateProfileString and WritePrivateProfileString over real files: the shared
// settings-file logic on a descriptor opened without blocking. The first read of a
// file in a run also removes what killed writes left beside it.
#include "platform/posix/profile.h"

#include "platform/posix/profile_file.h"
#include "platform/posix/profile_replace.h"
#include "platform/profile/profile_first_read.h"
#include "platform/profile/profile_text.h"
#include "platform/profile/profile_writer.h"

namespace intro::posix {

// A file that cannot be opened, or is no regular file, gives def.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file) {
  if (file == nullptr) return profile::ReadString(nullptr, section, key, def, buffer, size);
  if (profile::FirstReadOf(file)) RemoveLeftoversOf(file);
  const SettingsDescriptor open(file);
  if (!open.IsRegular()) return profile::ReadString(nullptr, section, key, def, buffer, size);
  DescriptorSource source(open.Fd());
  return profile::ReadString(&source, section, key, def, buffer, size);
}

std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  PosixSettingsStore store;
  return profile::WriteString(store, section, key, value, file);
}

}  // namespace intro::posix
