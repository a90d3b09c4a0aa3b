// The INI layout rules, as Windows applies them to a file on disk:
// - Lines before the first section header belong to no section.
// - Only the first section of a name is searched. Windows finds the section, then
//   looks for the key only up to the next header; a later section of the same name
//   is never looked at, for reading or for writing.
// - Within the section the first line that names the key wins, also when it has no
//   '=' (the key then has no value).
// - A ';' as the first non-blank byte makes the line a comment.
#include "profile/profile_find.h"

#include <utility>

namespace intro::profile {

Found Find(ByteSource& file, std::string_view section, const std::string_view* key, std::size_t valueLimit) {
  Found found;
  LineReader reader(file, valueLimit);
  found.dataBegin = reader.DataBegin();
  Line line;
  bool inside = false;  // in the first section of the name
  while (reader.Next(line)) {
    found.lastEnding = line.ending;
    if (line.IsSectionHeader()) {
      if (inside) {
        found.sectionEnd = line.begin;
        found.firstEnding = reader.FirstEnding();
        return found;
      }
      std::string_view name;
      if (SectionName(line, name) && NamesMatch(name, section)) {
        found.sectionFound = inside = true;
        found.headerBegin = line.begin;
        found.lastFilledEnd = line.end;
        found.lastFilledEnding = line.ending;
      }
      continue;
    }
    if (!inside || line.IsBlankLine()) continue;
    found.lastFilledEnd = line.end;
    found.lastFilledEnding = line.ending;
    std::string_view name;
    if (key != nullptr && line.IsKey() && KeyName(line, name) && NamesMatch(name, *key)) {
      found.keyFound = true;
      found.key = std::move(line);
      found.firstEnding = reader.FirstEnding();
      return found;
    }
  }
  found.failed = reader.Failed();
  found.fileEnd = reader.Offset();
  if (inside) found.sectionEnd = found.fileEnd;
  found.firstEnding = reader.FirstEnding();
  return found;
}

}  // namespace intro::profile
