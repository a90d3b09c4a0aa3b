// The message box's lines, size and button, from the text's measured widths.
#include "backends/wayland/box_layout.h"

#include <algorithm>
#include <limits>

#include "pixels/prompt_lines.h"
#include "pixels/utf8_text.h"

namespace intro::wayland {

namespace {

constexpr char kBlank = ' ';
// Every line is as long as it is: only the line breaks' own split, no wrap by count.
constexpr std::size_t kAnyNumberOfColumns = std::numeric_limits<std::size_t>::max();

// The most characters of text, at least one, whose width fits maxWidth. The width
// grows with the characters, so a binary search finds it in a few measures even for
// a long path.
std::size_t FittingCharacters(std::string_view text, int maxWidth, const TextWidth& width) {
  std::size_t low = 1;  // fits, or is the least a line takes
  std::size_t high = pixels::CharacterCount(text);
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (width(text.substr(0, pixels::PrefixBytes(text, middle))) <= maxWidth) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// Adds line to lines, wrapped to maxWidth; the blank a line is broken at is the
// only character left out. Stops once lines holds more than maxLines; false then.
bool AddWrapped(std::string line, int maxWidth, std::size_t maxLines, const TextWidth& width,
                std::vector<std::string>& lines) {
  while (width(line) > maxWidth) {
    if (lines.size() > maxLines) return false;
    const std::size_t fits = pixels::PrefixBytes(line, FittingCharacters(line, maxWidth, width));
    if (fits >= line.size()) break;  // one character wider than the box: a line of its own
    const std::size_t blank = line.rfind(kBlank, fits);
    if (blank != std::string::npos && blank > 0) {
      lines.push_back(line.substr(0, blank));
      line.erase(0, blank + 1);
    } else {
      lines.push_back(line.substr(0, fits));
      line.erase(0, fits);
    }
  }
  lines.push_back(std::move(line));
  return lines.size() <= maxLines;
}

// Keeps the first maxLines lines; the last of them ends with the end mark, as much
// of the line kept before it as leaves room for the mark within maxWidth.
void Cut(std::vector<std::string>& lines, int maxWidth, std::size_t maxLines, const TextWidth& width) {
  lines.resize(maxLines);
  std::string& last = lines.back();
  std::size_t keep = pixels::CharacterCount(last);
  const auto marked = [&](std::size_t characters) {
    return last.substr(0, pixels::PrefixBytes(last, characters)) + std::string(pixels::kPromptEndMark);
  };
  // Few characters go: the mark takes the room of about as many as it has.
  while (keep > 0 && width(marked(keep)) > maxWidth) --keep;
  last = marked(keep);
}

// UTF-8's lead bytes and the code points each length holds.
constexpr char32_t kOneByteEnd = 0x80;
constexpr char32_t kTwoBytesEnd = 0x800;
constexpr char32_t kThreeBytesEnd = 0x10000;
constexpr unsigned kTwoBytesLead = 0xC0;
constexpr unsigned kThreeBytesLead = 0xE0;
constexpr unsigned kFourBytesLead = 0xF0;
constexpr unsigned kContinuation = 0x80;
constexpr unsigned kContinuationBits = 6;
constexpr char32_t kContinuationMask = 0x3F;

void AppendUtf8(char32_t c, std::string& out) {
  const auto byte = [&out](char32_t value) { out += static_cast<char>(static_cast<unsigned char>(value)); };
  if (c < kOneByteEnd) {
    byte(c);
  } else if (c < kTwoBytesEnd) {
    byte(kTwoBytesLead | (c >> kContinuationBits));
    byte(kContinuation | (c & kContinuationMask));
  } else if (c < kThreeBytesEnd) {
    byte(kThreeBytesLead | (c >> (2 * kContinuationBits)));
    byte(kContinuation | ((c >> kContinuationBits) & kContinuationMask));
    byte(kContinuation | (c & kContinuationMask));
  } else {
    byte(kFourBytesLead | (c >> (3 * kContinuationBits)));
    byte(kContinuation | ((c >> (2 * kContinuationBits)) & kContinuationMask));
    byte(kContinuation | ((c >> kContinuationBits) & kContinuationMask));
    byte(kContinuation | (c & kContinuationMask));
  }
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  for (const char32_t c : pixels::DecodeUtf8(text)) AppendUtf8(c == U'\0' ? pixels::kReplacementCharacter : c, valid);
  return valid;
}

std::vector<std::string> WrapPrompt(const std::string& prompt, int maxWidth, std::size_t maxLines,
                                    const TextWidth& width) {
  maxLines = std::max<std::size_t>(maxLines, 1);
  std::vector<std::string> lines;
  // The line breaks as the X11 box has them; a prompt of more lines than the box
  // holds already ends in its end mark there.
  for (std::string& line : pixels::PromptLines(prompt, kAnyNumberOfColumns, maxLines)) {
    if (!AddWrapped(std::move(line), maxWidth, maxLines, width, lines)) {
      Cut(lines, maxWidth, maxLines, width);
      break;
    }
  }
  return lines;
}

BoxLayout LayOutBox(const std::string& prompt, BoxRoom room, int lineHeight, const TextWidth& width) {
  BoxLayout layout;
  layout.lineHeight = std::max(lineHeight, 1);
  const pixels::BoxTextRoom text = pixels::TextRoomOnScreen(room.width, room.height);
  layout.lines =
      WrapPrompt(ValidUtf8(prompt), text.width, static_cast<std::size_t>(text.height / layout.lineHeight), width);
  int textWidth = 0;
  for (const std::string& line : layout.lines) textWidth = std::max(textWidth, width(line));
  const pixels::BoxShape box =
      pixels::BoxAroundText(textWidth, layout.lineHeight * static_cast<int>(layout.lines.size()), text.widest);
  layout.width = box.width;
  layout.height = box.height;
  layout.text = {box.text.x, box.text.y, box.text.width, box.text.height};
  layout.button = {box.button.x, box.button.y, box.button.width, box.button.height};
  return layout;
}

bool OnButton(const BoxLayout& layout, double x, double y) {
  const BoxRect& b = layout.button;
  return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

}  // namespace intro::wayland
