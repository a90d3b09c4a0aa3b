// The application facts as the program sees them, taken from the texts Windows
// gives: the program's folder and name from its module path, and the command-line
// text after the program's own name. Plain text work, no Windows header, so the
// unit tests check it on every platform.
#pragma once

#include <string>
#include <string_view>

namespace intro::win32 {

struct ModuleName {
  std::string folder;  // the folder that holds the program, without a trailing '\'
  std::string name;    // the program's file name without its extension
};

// Splits a module path such as C:\Apps\intro.exe into C:\Apps and intro. A program
// in the root of a drive gets the folder C:, so joining it with '\' and a name
// gives C:\name.
ModuleName SplitModulePath(std::string_view path);

// The text after the program's own name on a command line, as Windows keeps it: a
// name that starts with a double quote ends at the closing quote, any other name
// at the first blank (space or tab). Blanks after the name are dropped; the rest
// is kept exactly as it is, quotes and trailing blanks included.
std::string CommandText(std::string_view commandLine);

}  // namespace intro::win32
