// The application facts the runtime gives the program on POSIX: the program's
// name from its path, and the command-line text from its arguments (its folder is
// posix::FolderOf).
#pragma once

#include <string>

namespace intro::posix {

// The file name of path without its extension: the part from the last '.' on is
// cut, unless that '.' is the name's first character (".intro" stays whole).
std::string ExeNameOf(const std::string& path);

// The arguments after the program's name, joined with single spaces; empty when
// there are none. Nothing is quoted, so the text is what the user typed as words.
std::string CommandText(int argc, const char* const* argv);

}  // namespace intro::posix
