// Finds in a settings file the first section of a name and, within it, the first
// key of a name, reading no further than the answer needs. Reading and writing
// share it, so a write changes exactly what a read would have found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile/profile_lines.h"

namespace intro::profile {

struct Found {
  bool failed = false;  // the file could not be read
  bool sectionFound = false;
  std::uint64_t headerBegin = 0;  // the section's header line
  // The section's last non-blank line (its header when it has none): where a new key goes.
  std::uint64_t lastFilledEnd = 0;
  LineEnding lastFilledEnding = LineEnding::None;
  std::uint64_t sectionEnd = 0;  // the next section's header, or the end of the file
  bool keyFound = false;
  Line key;  // the key's line
  // Known when the whole file was read (the section was missing, or was the last one).
  std::uint64_t fileEnd = 0;
  LineEnding lastEnding = LineEnding::None;   // the ending of the file's last line
  std::uint64_t dataBegin = 0;                // past the byte-order mark
  LineEnding firstEnding = LineEnding::None;  // the first line ending read
};

// section and key are the names asked for, already trimmed. With key null only the
// section is looked for (and read to its end). valueLimit: how many bytes of the
// key's value to keep.
Found Find(ByteSource& file, std::string_view section, const std::string_view* key, std::size_t valueLimit);

}  // namespace intro::profile
