// Line breaking, wrapping and cutting of message-box prompts.
#include "pixels/prompt_lines.h"

#include <algorithm>

#include "pixels/utf8_text.h"

namespace intro::pixels {

namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBlank = ' ';

constexpr int kWrapWidth = 640;  // lines wrap to fit about this many pixels
constexpr int kPadding = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kMinWidth = 200;
constexpr int kMinTextHeight = 16;
// Room left around the box on its screen for the frame and title bar a window manager
// or compositor adds, so the framed box still fits.
constexpr int kFrameWidthAllowance = 16;
constexpr int kFrameHeightAllowance = 64;

// Adds text to lines, wrapped to maxColumns; the blank a line is broken at is the
// only character left out. Stops once lines holds more than maxLines, so a prompt
// of a million lines costs no more than the lines shown; false then.
// A column is one character (utf8_text.h), never part of one: a line is never broken
// inside a character's bytes.
bool AddWrapped(std::string text, std::size_t maxColumns, std::size_t maxLines, std::vector<std::string>& lines) {
  while (CharacterCount(text) > maxColumns) {
    if (lines.size() > maxLines) return false;
    const std::size_t fits = PrefixBytes(text, maxColumns);
    const std::size_t blank = text.rfind(kBlank, fits);
    if (blank != std::string::npos && blank > 0) {
      lines.push_back(text.substr(0, blank));
      text.erase(0, blank + 1);
    } else {
      lines.push_back(text.substr(0, fits));
      text.erase(0, fits);
    }
  }
  lines.push_back(std::move(text));
  return lines.size() <= maxLines;
}

// Keeps the first maxLines lines; the last of them makes room for the end mark and
// ends with it (as much of it as one line can hold).
void Cut(std::vector<std::string>& lines, std::size_t maxColumns, std::size_t maxLines) {
  lines.resize(maxLines);
  const std::string_view mark = kPromptEndMark.substr(0, std::min(kPromptEndMark.size(), maxColumns));
  std::string& last = lines.back();
  last.resize(PrefixBytes(last, maxColumns - mark.size()));
  last += mark;
}
}  // namespace

std::vector<std::string> PromptLines(const std::string& prompt, std::size_t maxColumns, std::size_t maxLines) {
  maxColumns = std::max<std::size_t>(maxColumns, 1);
  maxLines = std::max<std::size_t>(maxLines, 1);
  std::vector<std::string> lines;
  std::string line;
  bool fits = true;
  for (std::size_t i = 0; i < prompt.size() && fits; ++i) {
    const char c = prompt[i];
    if (c != kCr && c != kLf) {
      line += c;
      continue;
    }
    if (c == kCr && i + 1 < prompt.size() && prompt[i + 1] == kLf) ++i;
    fits = AddWrapped(std::move(line), maxColumns, maxLines, lines);
    line.clear();
  }
  if (fits) fits = AddWrapped(std::move(line), maxColumns, maxLines, lines);
  if (!fits) Cut(lines, maxColumns, maxLines);
  return lines;
}

BoxTextRoom TextRoomOnScreen(int screenWidth, int screenHeight) {
  BoxTextRoom room;
  room.widest = std::max(screenWidth - kFrameWidthAllowance, kButtonWidth + 2 * kPadding);
  const int tallest = std::max(screenHeight - kFrameHeightAllowance, kMinTextHeight + 3 * kPadding + kButtonHeight);
  room.width = std::min(kWrapWidth, room.widest - 2 * kPadding);
  room.height = tallest - 3 * kPadding - kButtonHeight;
  return room;
}

BoxShape BoxAroundText(int textWidth, int textHeight, int widest) {
  BoxShape box;
  const int shownHeight = std::max(kMinTextHeight, textHeight);
  box.width = std::min(std::max({textWidth, kButtonWidth, kMinWidth - 2 * kPadding}) + 2 * kPadding, widest);
  box.height = kPadding + shownHeight + kPadding + kButtonHeight + kPadding;
  box.text = {kPadding, kPadding, box.width - 2 * kPadding, shownHeight};
  box.button = {(box.width - kButtonWidth) / 2, box.height - kPadding - kButtonHeight, kButtonWidth, kButtonHeight};
  return box;
}

}  // namespace intro::pixels
