// GetPrivateProfileString and WritePrivateProfileString over real files, with the
// meaning Windows gives them: the read takes what Find locates, the write turns it
// into one splice of the file and replaces the file atomically.
#include "platform/posix/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/profile_find.h"
#include "platform/posix/profile_lines.h"
#include "platform/posix/profile_replace.h"

namespace intro::posix {
namespace {

using profile::Found;
using profile::LineEnding;

// A file whose lines have no ending yet gets CR LF, as Windows writes.
constexpr LineEnding kDefaultEnding = LineEnding::CrLf;

// Closes a descriptor when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Fd() const { return fd_; }
  int Error() const { return error_; }  // errno of a failed open

 private:
  int fd_;
  int error_;
};

std::uint32_t CopyOut(std::string_view text, char* buffer, std::uint32_t size) {
  const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<std::uint32_t>(count);
}

// Windows drops trailing blanks from the default before handing it back.
std::uint32_t CopyDefault(const char* def, char* buffer, std::uint32_t size) {
  std::string_view text = def != nullptr ? def : "";
  while (!text.empty() && profile::IsBlank(text.back())) text.remove_suffix(1);
  return CopyOut(text, buffer, size);
}

// The value of a key line: blanks around it trimmed, then one pair of matching
// quotes (both " or both ') around the whole of it removed. Only the first bytes of
// a long value are kept, but its last non-blank byte is known, which is all the
// quote rule needs.
std::uint32_t CopyValue(const profile::Line& key, char* buffer, std::uint32_t size) {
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

// Plans the change a write makes, from what Find located. False when the file
// already says what was asked (a delete of something absent, or the same value).
bool Plan(const Found& found, std::string_view section, const char* key, const char* value, profile::Splice& splice) {
  const std::string_view eol =
      profile::EndingBytes(found.firstEnding != LineEnding::None ? found.firstEnding : kDefaultEnding);
  if (key == nullptr) {  // delete the section: its header and every line up to the next one
    if (!found.sectionFound) return false;
    splice = {found.headerBegin, found.sectionEnd, {}};
    return true;
  }
  const std::string_view name = profile::TrimBlanks(key);
  if (value == nullptr) {  // delete the key's line
    if (!found.keyFound) return false;
    splice = {found.key.begin, found.key.end, {}};
    return true;
  }
  if (found.keyFound) {
    const profile::Line& line = found.key;
    if (!line.HasValue()) {  // `name` becomes `name=value`, the name's bytes kept
      splice = {line.trail, line.trail, std::string("=") + value};
      return true;
    }
    // Only the value's bytes change: `name =` and blanks after the value stay.
    const std::string_view now = std::string_view(line.value).substr(0, line.trail - line.valueBegin);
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

}  // namespace

// Null section or key names ask Windows for a list of names; the program never asks
// that, so they read as nothing. A file that cannot be opened or read gives def.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file) {
  if (size == 0) return 0;
  if (section == nullptr || key == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  if (file == nullptr) return CopyDefault(def, buffer, size);
  const OpenFile open(file);
  if (open.Fd() < 0) return CopyDefault(def, buffer, size);
  // Windows trims the names it is asked for, as it trims those in the file.
  const std::string_view keyName = profile::TrimBlanks(key);
  // The value is kept up to the buffer's size: its first size - 1 bytes, plus one
  // for an opening quote.
  const Found found = profile::Find(open.Fd(), profile::TrimBlanks(section), &keyName, size);
  // A key without '=' or with an empty value reads as missing.
  if (!found.failed && found.keyFound && found.key.HasValue()) {
    const std::uint32_t count = CopyValue(found.key, buffer, size);
    if (count > 0) return count;
  }
  return CopyDefault(def, buffer, size);
}

// A null value deletes the key and a null key deletes the section, as on Windows;
// deleting what is not there succeeds without touching the file. A null section
// or file name fails.
std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr || file == nullptr) return 0;
  const std::string_view sectionName = profile::TrimBlanks(section);
  const std::string path = profile::ReplacementTarget(file);
  const OpenFile open(path);
  if (open.Fd() < 0) {
    if (open.Error() != ENOENT) return 0;
    if (key == nullptr || value == nullptr) return 1;
    const std::string_view eol = profile::EndingBytes(kDefaultEnding);
    return profile::ReplaceFile(path, -1, {0, 0, Section(sectionName, profile::TrimBlanks(key), value, eol)}) ? 1 : 0;
  }
  const std::string_view keyName = key != nullptr ? profile::TrimBlanks(key) : std::string_view();
  // One byte past the new value is kept, to tell whether the value already stands.
  const std::size_t valueLimit = value != nullptr ? std::strlen(value) + 1 : 0;
  const Found found = profile::Find(open.Fd(), sectionName, key != nullptr ? &keyName : nullptr, valueLimit);
  if (found.failed) return 0;
  profile::Splice splice;
  if (!Plan(found, sectionName, key, value, splice)) return 1;
  return profile::ReplaceFile(path, open.Fd(), splice) ? 1 : 0;
}

}  // namespace intro::posix
