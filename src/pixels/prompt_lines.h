// A message box's prompt as the lines it is drawn in: CR LF, a lone LF and a lone
// CR each end a line, and a line longer than the box allows wraps, at its last
// blank that fits, else inside the word, so every character stays visible. A
// prompt of more lines than the box can hold is cut after its last line that fits,
// which ends with an end mark, so the user sees that there was more.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace intro::pixels {

// What ends the last line of a prompt that was cut.
inline constexpr std::string_view kPromptEndMark = "...";
inline constexpr std::size_t kAnyNumberOfLines = std::numeric_limits<std::size_t>::max();

// At most maxLines lines (at least one) of at most maxColumns characters (at least one),
// a character being a UTF-8 code point.
std::vector<std::string> PromptLines(const std::string& prompt, std::size_t maxColumns,
                                     std::size_t maxLines = kAnyNumberOfLines);

}  // namespace intro::pixels
