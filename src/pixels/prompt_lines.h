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

// A message box's measures, in pixels (logical ones on a scaled output): the same on
// every windowing system, so a report reads alike on each.
struct BoxTextRoom {
  int width = 0;   // the most a line of text may take
  int height = 0;  // the most the lines together may take
  int widest = 0;  // the widest the box may be
};
// The room for the text in the largest box a screen of screenWidth x screenHeight holds
// with the frame and title bar a window manager or compositor adds: what the padding
// and the button leave of it, lines wrapping at about 640 pixels.
BoxTextRoom TextRoomOnScreen(int screenWidth, int screenHeight);

struct BoxPart {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
struct BoxShape {
  int width = 0;
  int height = 0;
  BoxPart text;    // the lines' area: the first line's top at text.y
  BoxPart button;  // the OK button, centred under the text
};
// The box around text of textWidth x textHeight (its lines as drawn), at most widest
// wide, at least as wide as its button and its least width.
BoxShape BoxAroundText(int textWidth, int textHeight, int widest);

// What ends the last line of a prompt that was cut.
inline constexpr std::string_view kPromptEndMark = "...";
inline constexpr std::size_t kAnyNumberOfLines = std::numeric_limits<std::size_t>::max();

// At most maxLines lines (at least one) of at most maxColumns characters (at least one),
// a character being a UTF-8 code point.
std::vector<std::string> PromptLines(const std::string& prompt, std::size_t maxColumns,
                                     std::size_t maxLines = kAnyNumberOfLines);

}  // namespace intro::pixels
