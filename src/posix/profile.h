// The private-profile (INI) functions on POSIX, behaving as Windows' do on real
// files. Reads stream the file; a write changes only the bytes it must and replaces
// the file atomically. A file is opened without blocking and must be a regular
// file: a FIFO, a device or a folder reads as no file and is never written.
#pragma once

#include <cstdint>

namespace intro::posix {

// As GetPrivateProfileStringA: copies the value of key in section (or def when there
// is none) into buffer, cut to size - 1 characters and zero-terminated; returns the
// number of characters copied, without the terminating zero.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file);

// GetPrivateProfileString that also tells why a settings file that is there could
// not be read: error is the errno of the failed open (permission, too many open
// files, ...), 0 when the file was read, is missing, or is no regular file.
std::uint32_t ReadSettingsString(const char* section, const char* key, const char* def, char* buffer,
                                 std::uint32_t size, const char* file, int& error);

// As WritePrivateProfileStringA: sets key in section to value, adding the key or
// the section (or the file) when missing. Returns non-zero on success; on failure
// returns 0 and the file is as it was.
std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

}  // namespace intro::posix
