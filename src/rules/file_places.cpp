// The settings file's and the picture's places.
#include "rules/file_places.h"

namespace intro {

namespace {
const std::string kSettingsExtension = ".ini";

// A name with the separator in it is a path of its own; a bare name sits beside the program.
std::string BesideProgram(const std::string& appFolder, char separator, const std::string& name) {
  return name.find(separator) != std::string::npos ? name : InFolder(appFolder, separator, name);
}
}  // namespace

std::string InFolder(const std::string& folder, char separator, const std::string& name) {
  return folder + separator + name;
}

std::string SettingsPathFor(const std::string& appFolder, char separator, const std::string& exeName,
                            const std::string& command) {
  if (command.empty()) return InFolder(appFolder, separator, exeName + kSettingsExtension);
  return BesideProgram(appFolder, separator, command);
}

std::string PicturePathFor(const std::string& appFolder, char separator, const std::string& splashpic) {
  return BesideProgram(appFolder, separator, splashpic);
}

}  // namespace intro
