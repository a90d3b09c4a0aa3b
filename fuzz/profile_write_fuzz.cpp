// Fuzzes the settings writer. The input is one byte choosing a section and key,
// the value to write up to the first zero byte, then the settings file itself
// (with no zero byte there is no file at all, so the writer makes one).
//
// Checks, for every input:
//  - a write that fails leaves the file exactly as it was;
//  - no file but the settings file is left in its folder;
//  - when the value holds no line break, the write touches at most one line of
//    the old file: with the longest common prefix and suffix of the old and new
//    bytes taken away, what is left of the old file holds no line feed, and what
//    took its place holds at most kMaxAddedLineFeeds of them (an ending for an
//    unended last line, a blank line, a section header, the key's own line).
// A UTF-16 file (one that starts with a byte-order mark of UTF-16) is compared as
// the UTF-8 text the reader sees in it, and a value that is no UTF-8 cannot be put
// in it: the write must fail and leave the file as it was.
// And, when section and key are plain words and the value holds no line break and
// does not begin or end with a blank or a quote (and fits the file's encoding):
//  - the write succeeds and reading the key gives back the value;
//  - every other key of the table reads as it did before;
//  - writing the same value again leaves the file byte for byte as it is.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "posix/profile.h"
#include "posix/settings_place.h"
#include "profile/profile_encoding.h"
#include "profile/profile_source.h"
#include "support/memory_files.h"

namespace {

using intro::fuzz::ReadBytes;
using intro::fuzz::Require;

struct Target {
  const char* section;
  const char* key;
};

// The plain names first; then names with blanks, brackets, an equals sign, a
// comment sign, or nothing, which the writer must survive.
constexpr Target kTargets[] = {
    {"app", "holdtime"},   {"app", "splashpic"}, {"APP", "Style"}, {"extra", "key1"},
    {" app ", "holdtime"}, {"app", "hold time"}, {"a]b", "k"},     {"app", "k=v"},
    {"app", ";k"},         {"[app", "k"},        {"", "k"},        {"app", ""},
};

constexpr std::size_t kMaxAddedLineFeeds = 4;
constexpr std::uint32_t kReadSize = 8192;

bool IsPlainName(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0 && *c != '_') return false;
  }
  return true;
}

bool IsBlankOrQuote(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"' || c == '\''; }

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A value that reads back as written: one line, nothing the reader trims or unquotes.
bool ReadsBackAsWritten(const std::string& value) {
  if (HasLineBreak(value)) return false;
  return value.empty() || (!IsBlankOrQuote(value.front()) && !IsBlankOrQuote(value.back()));
}

std::string ReadValue(const Target& target, const std::string& file) {
  std::vector<char> buffer(kReadSize);
  const std::uint32_t count =
      intro::posix::GetPrivateProfileString(target.section, target.key, "", buffer.data(), kReadSize, file.c_str());
  Require(count < kReadSize, "a read stays inside its buffer");
  return std::string(buffer.data(), count);
}

// The text the reader sees in a file: a UTF-16 file's as UTF-8, any other's as it is.
std::string TextOf(const std::string& bytes) {
  intro::test::MemorySource file(bytes.data(), bytes.size());
  const std::optional<intro::profile::Encoding> encoding = intro::profile::DetectEncoding(file);
  if (!encoding || *encoding == intro::profile::Encoding::Bytes) return bytes;
  intro::profile::Utf16AsUtf8 view(file, *encoding);
  std::string text;
  char chunk[4096];
  for (std::int64_t got; (got = view.ReadAt(text.size(), chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

bool IsUtf16(const std::optional<std::string>& bytes) { return bytes && TextOf(*bytes) != *bytes; }

bool IsUtf8(const std::string& text) {
  std::string ignored;
  return intro::profile::EncodeUtf16(text, intro::profile::Encoding::Utf16Le, ignored);
}

// The old and new bytes with their longest common prefix and suffix taken away.
struct Change {
  std::string removed;
  std::string added;
};

Change Difference(const std::string& before, const std::string& after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  return {before.substr(prefix, before.size() - prefix - suffix), after.substr(prefix, after.size() - prefix - suffix)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static intro::fuzz::ScratchFolder folder;
  static const std::string file = folder.File("settings.ini");
  if (size == 0) return 0;

  const Target& target = kTargets[data[0] % std::size(kTargets)];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t end = rest.find('\0');
  const std::string value = rest.substr(0, end);
  std::optional<std::string> before;
  if (end != std::string::npos) before = rest.substr(end + 1);

  // Each input is a run of its own: the file it reads first is the one its writes go to.
  intro::posix::ForgetReads();
  for (const std::string& entry : folder.Entries()) std::remove(folder.File(entry).c_str());
  if (before) intro::fuzz::WriteBytes(file, *before);

  const bool utf16 = IsUtf16(before);
  const bool plain =
      IsPlainName(target.section) && IsPlainName(target.key) && ReadsBackAsWritten(value) && (!utf16 || IsUtf8(value));
  std::vector<std::string> othersBefore;
  for (const Target& other : kTargets) othersBefore.push_back(ReadValue(other, file));

  const std::int32_t written =
      intro::posix::WritePrivateProfileString(target.section, target.key, value.c_str(), file.c_str());
  const std::optional<std::string> after = ReadBytes(file);

  const std::vector<std::string> entries = folder.Entries();
  Require(entries.empty() || (entries.size() == 1 && entries[0] == "settings.ini"),
          "no file but the settings file is left in its folder");
  if (written == 0) Require(after == before, "a failed write leaves the file as it was");
  if (utf16 && !IsUtf8(value)) Require(written == 0, "a value that is no UTF-8 is not put in a UTF-16 file");
  if (written != 0 && !HasLineBreak(value)) {
    Require(after.has_value(), "a successful write leaves a file");
    const Change change = Difference(TextOf(before.value_or("")), TextOf(*after));
    Require(change.removed.find('\n') == std::string::npos, "the write changes at most one line of the old file");
    Require(static_cast<std::size_t>(std::count(change.added.begin(), change.added.end(), '\n')) <= kMaxAddedLineFeeds,
            "the write adds no more lines than a section and a key need");
  }
  if (!plain) return 0;

  Require(written != 0, "writing a plain key succeeds");
  Require(ReadValue(target, file) == value, "the key reads back as written");
  for (std::size_t i = 0; i < std::size(kTargets); ++i) {
    const Target& other = kTargets[i];
    if (!IsPlainName(other.section) || !IsPlainName(other.key)) continue;
    const bool same = strcasecmp(other.section, target.section) == 0 && strcasecmp(other.key, target.key) == 0;
    if (!same) Require(ReadValue(other, file) == othersBefore[i], "every other key reads as before");
  }
  Require(intro::posix::WritePrivateProfileString(target.section, target.key, value.c_str(), file.c_str()) != 0,
          "writing the same value again succeeds");
  Require(ReadBytes(file) == after, "writing the same value again changes nothing");
  return 0;
}
