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
// run started; written: what this program's own writer makes of it. Where nothing was
// to be written (written == before) every byte must still be there; the same where
// the program writes with its own writer; the Windows program's file must say the same
// as written, in whatever layout Windows gives it. The text names the difference.
std::optional<std::string> SettingsFileMismatch(const std::optional<std::string>& actual, const std::string& before,
                                                const std::string& written);

}  // namespace e2e
