// The meaning Windows gives GetPrivateProfileStringA and WritePrivateProfileStringA,
// over any open file: a read takes what Find locates, a write plans the one splice
// of the file's bytes that makes it say what was asked. UTF-16 files are read and
// spliced in their own encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "profile/profile_source.h"

namespace intro::profile {

// The change a write makes: bytes [begin, end) of the file become `bytes`.
struct Splice {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string bytes;
};

// As GetPrivateProfileStringA on file (null: a file that cannot be opened): copies
// the value of key in section (or def when there is none) into buffer, cut to
// size - 1 characters and zero-terminated; returns the number of characters copied.
std::uint32_t ReadString(ByteSource* file, const char* section, const char* key, const char* def, char* buffer,
                         std::uint32_t size);

enum class Plan { Failed, Unchanged, Change };

// The splice that sets key in section of file to value (a null value deletes the
// key, a null key the section). Unchanged when the file already says so; Failed
// when it cannot be read or the value cannot be put in the file's encoding.
Plan PlanWrite(ByteSource& file, std::string_view section, const char* key, const char* value, Splice& splice);

// The bytes of a new file holding only key=value in section.
std::string NewFile(std::string_view section, const char* key, const char* value);

// Windows trims the names it is asked for, as it trims those in the file.
std::string_view TrimmedName(const char* name);

}  // namespace intro::profile
