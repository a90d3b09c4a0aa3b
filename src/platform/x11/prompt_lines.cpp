// Line breaking and wrapping of message-box prompts.
#include "platform/x11/prompt_lines.h"

#include <algorithm>

namespace intro::x11 {

namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBlank = ' ';

// Adds text to lines, wrapped to maxColumns; the blank a line is broken at is the
// only character left out.
void AddWrapped(std::string text, std::size_t maxColumns, std::vector<std::string>& lines) {
  while (text.size() > maxColumns) {
    const std::size_t blank = text.rfind(kBlank, maxColumns);
    if (blank != std::string::npos && blank > 0) {
      lines.push_back(text.substr(0, blank));
      text.erase(0, blank + 1);
    } else {
      lines.push_back(text.substr(0, maxColumns));
      text.erase(0, maxColumns);
    }
  }
  lines.push_back(std::move(text));
}
}  // namespace

std::vector<std::string> PromptLines(const std::string& prompt, std::size_t maxColumns) {
  maxColumns = std::max<std::size_t>(maxColumns, 1);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    const char c = prompt[i];
    if (c != kCr && c != kLf) {
      line += c;
      continue;
    }
    if (c == kCr && i + 1 < prompt.size() && prompt[i + 1] == kLf) ++i;
    AddWrapped(std::move(line), maxColumns, lines);
    line.clear();
  }
  AddWrapped(std::move(line), maxColumns, lines);
  return lines;
}

}  // namespace intro::x11
