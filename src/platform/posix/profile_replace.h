// Replaces a settings file atomically by a copy of it in which one run of bytes is
// replaced: the copy is streamed into a temporary file in the same folder, synced,
// and renamed over the original, so a crash or a full disk never leaves the file
// half written.
#pragma once

#include <cstdint>
#include <string>

namespace intro::posix::profile {

// The change a write makes: bytes [begin, end) of the file become `bytes`.
struct Splice {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string bytes;
};

// The file a write must replace: the target of a symbolic link (so the link stays
// a link), else path itself.
std::string ReplacementTarget(const std::string& path);

// Writes path anew as the bytes read from source (an open descriptor of the current
// file) with the splice applied; with source -1 the file is new and holds only the
// splice's bytes. Refuses a file or folder that is read-only. On any failure returns
// false, removes its temporary file and leaves the original as it was.
bool ReplaceFile(const std::string& path, int source, const Splice& splice);

}  // namespace intro::posix::profile
