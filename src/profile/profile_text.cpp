// Reading a value and planning a write, with the meaning Windows gives them; the
// file may be bytes (ANSI or UTF-8) or UTF-16, read through its UTF-8 view.
#include "profile/profile_text.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "profile/profile_encoding.h"
#include "profile/profile_find.h"
#include "profile/profile_lines.h"

namespace intro::profile {
namespace {

// A file whose lines have no ending yet gets CR LF, as Windows writes.
constexpr LineEnding kDefaultEnding = LineEnding::CrLf;

std::uint32_t CopyOut(std::string_view text, char* buffer, std::uint32_t size) {
  const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<std::uint32_t>(count);
}

// Windows drops trailing blanks from the default before handing it back.
std::uint32_t CopyDefault(const char* def, char* buffer, std::uint32_t size) {
  std::string_view text = def != nullptr ? def : "";
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return CopyOut(text, buffer, size);
}

// The value of a key line: blanks around it trimmed, then one pair of matching
// quotes (both " or both ') around the whole of it removed. Only the first bytes of
// a long value are kept, but its last non-blank byte is known, which is all the
// quote rule needs.
std::uint32_t CopyValue(const Line& key, char* buffer, std::uint32_t size) {
  std::uint64_t length = key.trail - key.valueBegin;
  std::size_t skip = 0;
  const char first = key.value.empty() ? '\0' : key.value.front();
  if (length >= 2 && (first == '"' || first == '\'') && key.lastChar == first) {
    skip = 1;
    length -= 2;
  }
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - 1));
  return CopyOut(std::string_view(key.value).substr(skip, count), buffer, size);
}

// The bytes of a new key line or section, ending as the file's lines do.
std::string Entry(std::string_view key, const char* value, std::string_view eol) {
  std::string line(key);
  line += '=';
  line += value;
  line += eol;
  return line;
}

// A new section holding one key.
std::string Section(std::string_view section, std::string_view key, const char* value, std::string_view eol) {
  std::string lines;
  lines += '[';
  lines += section;
  lines += ']';
  lines += eol;
  lines += Entry(key, value, eol);
  return lines;
}

// Plans the change a write makes, from what Find located, in the offsets of the
// text Find read. False when the file already says what was asked (a delete of
// something absent, or the same value).
bool PlanSplice(const Found& found, std::string_view section, const char* key, const char* value, Splice& splice) {
  const std::string_view eol = EndingBytes(found.firstEnding != LineEnding::None ? found.firstEnding : kDefaultEnding);
  if (key == nullptr) {  // delete the section: its header and every line up to the next one
    if (!found.sectionFound) return false;
    splice = {found.headerBegin, found.sectionEnd, {}};
    return true;
  }
  const std::string_view name = TrimBlanks(key);
  if (value == nullptr) {  // delete the key's line
    if (!found.keyFound) return false;
    splice = {found.key.begin, found.key.end, {}};
    return true;
  }
  if (found.keyFound) {
    const Line& line = found.key;
    if (!line.HasValue()) {  // `name` becomes `name=value`, the name's bytes kept
      splice = {line.trail, line.trail, std::string("=") + value};
      return true;
    }
    // Only the value's bytes change: `name =` and blanks after the value stay.
    const std::string_view now =
        std::string_view(line.value)
            .substr(0,
                    static_cast<std::size_t>(std::min<std::uint64_t>(line.trail - line.valueBegin, line.value.size())));
    if (line.trail - line.valueBegin == std::strlen(value) && now == value) return false;
    splice = {line.valueBegin, line.trail, value};
    return true;
  }
  if (found.sectionFound) {  // a new key right after the section's last non-blank line
    std::string bytes(found.lastFilledEnding == LineEnding::None ? eol : "");
    bytes += Entry(name, value, eol);
    splice = {found.lastFilledEnd, found.lastFilledEnd, std::move(bytes)};
    return true;
  }
  // A new section at the end of the file, after an ending for a last line without one.
  std::string bytes(found.fileEnd > found.dataBegin && found.lastEnding == LineEnding::None ? eol : "");
  bytes += Section(section, name, value, eol);
  splice = {found.fileEnd, found.fileEnd, std::move(bytes)};
  return true;
}

Plan PlanIn(ByteSource& text, std::string_view section, const char* key, const char* value, Splice& splice) {
  const std::string_view keyName = key != nullptr ? TrimBlanks(key) : std::string_view();
  // One byte past the new value is kept, to tell whether the value already stands.
  const std::size_t valueLimit = value != nullptr ? std::strlen(value) + 1 : 0;
  const Found found = Find(text, section, key != nullptr ? &keyName : nullptr, valueLimit);
  if (found.failed) return Plan::Failed;
  return PlanSplice(found, section, key, value, splice) ? Plan::Change : Plan::Unchanged;
}

}  // namespace

std::string_view TrimmedName(const char* name) { return TrimBlanks(name); }

// Null section or key names ask Windows for a list of names; the program never asks
// that, so they read as nothing.
std::uint32_t ReadString(ByteSource* file, const char* section, const char* key, const char* def, char* buffer,
                         std::uint32_t size) {
  if (size == 0) return 0;
  if (section == nullptr || key == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  if (file == nullptr) return CopyDefault(def, buffer, size);
  const std::optional<Encoding> encoding = DetectEncoding(*file);
  if (!encoding) return CopyDefault(def, buffer, size);
  std::optional<Utf16AsUtf8> view;
  if (*encoding != Encoding::Bytes) view.emplace(*file, *encoding);
  ByteSource& text = view ? static_cast<ByteSource&>(*view) : *file;
  const std::string_view keyName = TrimBlanks(key);
  // The value is kept up to the buffer's size: its first size - 1 bytes, plus one
  // for an opening quote.
  const Found found = Find(text, TrimBlanks(section), &keyName, size);
  // A key without '=' or with an empty value reads as missing.
  if (!found.failed && found.keyFound && found.key.HasValue()) {
    const std::uint32_t count = CopyValue(found.key, buffer, size);
    if (count > 0) return count;
  }
  return CopyDefault(def, buffer, size);
}

Plan PlanWrite(ByteSource& file, std::string_view section, const char* key, const char* value, Splice& splice) {
  const std::optional<Encoding> encoding = DetectEncoding(file);
  if (!encoding) return Plan::Failed;
  if (*encoding == Encoding::Bytes) return PlanIn(file, section, key, value, splice);

  // A UTF-16 file: planned in its UTF-8 view, then the splice's ends mapped back to
  // the file and its new text encoded as the file is.
  Utf16AsUtf8 view(file, *encoding);
  Splice planned;
  const Plan plan = PlanIn(view, section, key, value, planned);
  if (plan != Plan::Change) return plan;
  const std::optional<std::uint64_t> begin = view.FileOffset(planned.begin);
  const std::optional<std::uint64_t> end = view.FileOffset(planned.end);
  if (!begin || !end) return Plan::Failed;
  splice.begin = *begin;
  splice.end = *end;
  return EncodeUtf16(planned.bytes, *encoding, splice.bytes) ? Plan::Change : Plan::Failed;
}

std::string NewFile(std::string_view section, const char* key, const char* value) {
  return Section(section, TrimBlanks(key), value, EndingBytes(kDefaultEnding));
}

}  // namespace intro::profile
