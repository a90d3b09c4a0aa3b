// What a settings file says, as against how it is laid out: its sections in order, each
// with its keys and values in order, names and values without the spaces around them;
// blank lines and comment lines say nothing. The Windows program writes through Windows'
// own WritePrivateProfileStringA, which lays the whole file out anew (CR LF, no spaces
// around '=', no blank lines), so there a written file is checked by what it says.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct SettingsSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // key, value
  bool operator==(const SettingsSection&) const = default;
};
using SettingsMeaning = std::vector<SettingsSection>;

// Reads the file's text the way the program's settings readers do: "[name]" starts a
// section, "key=value" is an entry of the section above it, a line starting with ';'
// is a comment. Entries before the first section go into one with an empty name.
SettingsMeaning ReadSettingsMeaning(const std::string& bytes);
std::string ToText(const SettingsMeaning& meaning);

// Whether a settings file holds what it must after a run. before: what it held when the
// run started; written: what the program's writer makes of it. Both programs write
// through the same byte-preserving writer, so the file must be written byte for byte
// (before itself where nothing was to be written). The text names the difference.
std::optional<std::string> SettingsFileMismatch(const std::optional<std::string>& actual, const std::string& before,
                                                const std::string& written);

}  // namespace e2e
