// A message box's prompt as the lines it is drawn in: CR LF, a lone LF and a lone
// CR each end a line, and a line longer than the box allows wraps, at its last
// blank that fits, else inside the word, so every character stays visible.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace intro::x11 {

std::vector<std::string> PromptLines(const std::string& prompt, std::size_t maxColumns);

}  // namespace intro::x11
