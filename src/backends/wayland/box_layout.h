// The message box's layout on Wayland, worked out from the extents of its text: the
// prompt's lines wrapped to a width in pixels, the box's size, where its text and OK
// button go, and whether a point is on the button. No Wayland and no text library
// in it: the text's widths come from whoever measures them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace intro::wayland {

// The width of a piece of text in the box's logical pixels, as the text library draws it.
using TextWidth = std::function<int(std::string_view)>;

struct BoxRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The room the output leaves the box, in logical pixels.
struct BoxRoom {
  int width = 0;
  int height = 0;
};

struct BoxLayout {
  std::vector<std::string> lines;  // the prompt as drawn, one line below the other
  int lineHeight = 0;
  int width = 0;  // the box's logical size
  int height = 0;
  BoxRect text;  // the lines' area: the first line's top at text.y
  BoxRect button;
};

// text as valid UTF-8, which the text library and the protocol's strings take: each
// byte that starts no valid sequence, and a NUL, becomes U+FFFD, as the X11 box shows
// them (a file name holds whatever bytes its user gave it).
std::string ValidUtf8(std::string_view text);

// The prompt's lines: CR LF, a lone LF and a lone CR each end a line; a line wider
// than maxWidth wraps at its last blank that fits, else inside the word (a line
// holds at least one character, and never splits one). More than maxLines lines
// (at least one) are cut after the last that fits, which then ends with the end
// mark, shortened until it fits maxWidth.
std::vector<std::string> WrapPrompt(const std::string& prompt, int maxWidth, std::size_t maxLines,
                                    const TextWidth& width);

// The box for prompt on an output with room: its text valid UTF-8, its lines wrapped to the box's text
// width, as many as the room holds, each lineHeight tall; the box as wide as its
// widest line needs (within a minimum and the room) and the OK button centred
// below the text.
BoxLayout LayOutBox(const std::string& prompt, BoxRoom room, int lineHeight, const TextWidth& width);

// Whether the point (x, y), in the box's logical pixels, is on its OK button.
bool OnButton(const BoxLayout& layout, double x, double y);

}  // namespace intro::wayland
