// The program's name and command-line text, from its path and arguments.
#include "posix/app_facts.h"

#include "posix/files.h"

namespace intro::posix {

namespace {
constexpr char kDot = '.';
}  // namespace

std::string ExeNameOf(const std::string& path) {
  const std::string name = posix::NameOf(path);
  const std::size_t dot = name.rfind(kDot);
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string CommandText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace intro::posix
