// Where the program finds its settings file and its picture: one rule, used by the
// program as it starts and by a backend that reads the picture before the program
// asks for it. The command-line text names the settings file (the program's name
// with ".ini" when it is empty), the settings' splashpic the picture; a name without
// the directory separator is looked for beside the program, never in the current
// folder.
#pragma once

#include <cstdint>
#include <string>

namespace intro {

// The settings file's section and the picture's key in it.
inline const std::string kSettingsSection = "app";
inline const std::string kPictureKey = "splashpic";
// The buffer a settings value is read into: 254 characters and the terminating zero.
constexpr std::uint32_t kValueBufferSize = 255;

// name in folder, joined with separator whatever the folder's text ends with.
std::string InFolder(const std::string& folder, char separator, const std::string& name);

// The settings file the command-line text names.
std::string SettingsPathFor(const std::string& appFolder, char separator, const std::string& exeName,
                            const std::string& command);
// The picture splashpic names.
std::string PicturePathFor(const std::string& appFolder, char separator, const std::string& splashpic);

}  // namespace intro
