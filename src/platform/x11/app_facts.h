// The application facts the runtime gives the program on POSIX: the program's
// folder and name from its path, and the command-line text from its arguments;
// and where the settings file and the picture are looked for.
#pragma once

#include <string>

namespace intro::x11 {

// The folder that holds the file at path: "/" for a file in the root, "." for a
// bare name.
std::string FolderOf(const std::string& path);

// The file name of path without its extension: the part from the last '.' on is
// cut, unless that '.' is the name's first character (".intro" stays whole).
std::string ExeNameOf(const std::string& path);

// The arguments after the program's name, joined with single spaces; empty when
// there are none. Nothing is quoted, so the text is what the user typed as words.
std::string CommandText(int argc, const char* const* argv);

// Where the program looks for its settings file and its picture, by the rules it
// reads them with, for the picture decoded before the program asks for it: the
// command-line text names the settings file (beside the program unless it holds a
// '/'; the program's name with ".ini" when it is empty), and splashpic the picture
// (beside the program unless it holds a '/').
std::string SettingsPathFor(const std::string& appPath, const std::string& exeName, const std::string& command);
std::string PicturePathFor(const std::string& appPath, const std::string& splashpic);

}  // namespace intro::x11
