// The program's folder, name and command-line text, from its path and arguments.
#include "platform/x11/app_facts.h"

namespace intro::x11 {

namespace {
constexpr char kSlash = '/';
constexpr char kDot = '.';
const char* const kSettingsExtension = ".ini";
}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind(kSlash);
  if (slash == std::string::npos) return ".";
  // For "/intro" the cut below would leave an empty string, so the root is named outright.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ExeNameOf(const std::string& path) {
  const std::size_t slash = path.rfind(kSlash);
  // The folder goes first, so a dot in it is never taken for the extension: "/opt/app.d/intro"
  // gives "intro".
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind(kDot);
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string CommandText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    // Tests the index, not the text, so an empty first argument still gets its space after it.
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::string SettingsPathFor(const std::string& appPath, const std::string& exeName, const std::string& command) {
  if (command.empty()) return appPath + kSlash + exeName + kSettingsExtension;
  // A name with a slash is left as given, so "sub/a.ini" is relative to the working directory; no
  // extension is added to either form.
  return command.find(kSlash) != std::string::npos ? command : appPath + kSlash + command;
}

std::string PicturePathFor(const std::string& appPath, const std::string& splashpic) {
  return splashpic.find(kSlash) != std::string::npos ? splashpic : appPath + kSlash + splashpic;
}

}  // namespace intro::x11
