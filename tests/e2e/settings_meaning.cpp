// What a settings file says: its sections, keys and values, read apart from its layout.
#include "settings_meaning.h"

#include <sstream>

#include "program_run.h"

namespace e2e {

namespace {

// Reads settings text into ordered sections and entries, turns that reading back into one line of
// text, and checks a file against the bytes it should hold. The check compares raw bytes and does
// not go through the reader, so a changed line ending or space counts as a difference.
constexpr char kCommentMark = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kEquals = '=';

std::string Trimmed(const std::string& text) {
  // Holds the carriage return because getline cuts at the line feed only, leaving one at the end
  // of CR LF lines.
  const char* const blanks = " \t\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Makes line breaks and tabs visible, so two layouts can be told apart in a failure.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (char c : bytes) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else if (c == '\t')
      shown += "\\t";
    else
      shown += c;
  }
  return shown;
}

}  // namespace

SettingsMeaning ReadSettingsMeaning(const std::string& bytes) {
  SettingsMeaning meaning;
  std::istringstream in(bytes);
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = Trimmed(raw);
    if (line.empty() || line.front() == kCommentMark) continue;
    if (line.front() == kSectionOpen) {
      const std::size_t close = line.find(kSectionClose);
      // The name starts at index 1, so its length is close - 1: "[app]" has close 4 and gives 3
      // characters. Without a closing bracket the rest of the line is the name.
      meaning.push_back({Trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      continue;
    }
    if (meaning.empty()) meaning.push_back({});
    // Only the first equals sign splits: "a = b=c" gives key "a" and value "b=c". A line with none
    // becomes a key with an empty value, just as "a=" does.
    const std::size_t equals = line.find(kEquals);
    if (equals == std::string::npos)
      meaning.back().entries.emplace_back(line, "");
    else
      meaning.back().entries.emplace_back(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
  }
  return meaning;
}

std::string ToText(const SettingsMeaning& meaning) {
  std::string text;
  for (const SettingsSection& section : meaning) {
    text += "[" + section.name + "]";
    for (const auto& [key, value] : section.entries) text += " " + key + "=" + value + ";";
    text += " ";
  }
  return text;
}

std::optional<std::string> SettingsFileMismatch(const std::optional<std::string>& actual, const std::string& before,
                                                const std::string& written) {
  if (!actual) return "the file is gone";
  static_cast<void>(before);  // kept in the signature: the callers name what the file held
  if (*actual == written) return std::nullopt;
  // Both texts go through Shown, or files differing only in CR LF against LF would look alike in
  // the message.
  return "the file holds \"" + Shown(*actual) + "\", not \"" + Shown(written) + "\"";
}

}  // namespace e2e
