// The program's folder, name and command-line text from the texts Windows gives.
#include "backends/win32/app_facts.h"

namespace intro::win32 {

namespace {
constexpr char kSeparator = '\\';
constexpr char kQuote = '"';
constexpr char kExtensionMark = '.';

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

ModuleName SplitModulePath(std::string_view path) {
  const std::size_t slash = path.rfind(kSeparator);
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind(kExtensionMark);
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return {std::string(folder), std::string(file)};
}

std::string CommandText(std::string_view commandLine) {
  std::size_t i = 0;
  if (i < commandLine.size() && commandLine[i] == kQuote) {
    const std::size_t closing = commandLine.find(kQuote, i + 1);
    i = closing == std::string_view::npos ? commandLine.size() : closing + 1;
  } else {
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  }
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  return std::string(commandLine.substr(i));
}

}  // namespace intro::win32
