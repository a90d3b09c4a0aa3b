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

// A message box's measures in pixels (logical ones on a scaled output), the same on
// every windowing system, so a report reads alike on each.
inline constexpr int kBoxWrapWidth = 640;  // lines wrap to fit about this many pixels
inline constexpr int kBoxPadding = 16;
inline constexpr int kBoxButtonWidth = 80;
inline constexpr int kBoxButtonHeight = 26;
inline constexpr int kBoxMinWidth = 200;
inline constexpr int kBoxMinTextHeight = 16;
// Room left around the box on its screen for the frame and title bar a window manager
// or compositor adds, so the framed box still fits.
inline constexpr int kBoxFrameWidthAllowance = 16;
inline constexpr int kBoxFrameHeightAllowance = 64;

// What ends the last line of a prompt that was cut.
inline constexpr std::string_view kPromptEndMark = "...";
inline constexpr std::size_t kAnyNumberOfLines = std::numeric_limits<std::size_t>::max();

// At most maxLines lines (at least one) of at most maxColumns characters (at least one),
// a character being a UTF-8 code point.
std::vector<std::string> PromptLines(const std::string& prompt, std::size_t maxColumns,
                                     std::size_t maxLines = kAnyNumberOfLines);

}  // namespace intro::pixels
