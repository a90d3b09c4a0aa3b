// Placeholder until the profile reader and writer land.
#include "platform/posix/profile.h"

namespace intro::posix {

std::uint32_t GetPrivateProfileString(const char*, const char*, const char*, char* buffer, std::uint32_t size,
                                      const char*) {
  if (size > 0) buffer[0] = '\0';
  return 0;
}

std::int32_t WritePrivateProfileString(const char*, const char*, const char*, const char*) { return 0; }

}  // namespace intro::posix
