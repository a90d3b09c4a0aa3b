// The Wayland message box's layout: its prompt wrapped to widths in pixels, its size
// on outputs of every room, and its OK button's hit test.
#include <gtest/gtest.h>

#include <algorithm>

#include "backends/wayland/box_layout.h"
#include "pixels/utf8_text.h"

namespace intro::wayland {
namespace {

using Lines = std::vector<std::string>;

// A proportional font as the box's text library gives one: 'W' twice as wide as
// the rest, every character (a UTF-8 code point) measured whole.
constexpr int kCharWidth = 10;
int FakeWidth(std::string_view text) {
  int sum = 0;
  for (const char32_t c : pixels::DecodeUtf8(text)) sum += c == U'W' ? 2 * kCharWidth : kCharWidth;
  return sum;
}
const TextWidth kFakeWidth = FakeWidth;

TEST(WaylandBoxWrap, BreaksLinesAndWrapsToTheWidthInPixels) {
  struct Case {
    std::string prompt;
    int maxWidth;
    Lines lines;
  };
  const std::string path(25, 'p');
  const std::string e = "\xC3\xA9";  // e acute, two bytes
  const Case cases[] = {
      {"Bad Ini path specified: \r\nconf.ini\nx\ry", 1000, {"Bad Ini path specified: ", "conf.ini", "x", "y"}},
      {"aaa bbb ccc", 70, {"aaa bbb", "ccc"}},  // "aaa bbb" is exactly 70
      {"aaa bbb ccc", 69, {"aaa", "bbb", "ccc"}},
      // By width, not by count: three W are as wide as six other characters.
      {"WWW aa bb", 80, {"WWW", "aa bb"}},
      {"aa WWW", 60, {"aa", "WWW"}},
      {path, 100, {path.substr(0, 10), path.substr(10, 10), path.substr(20)}},
      {"see: " + path, 100, {"see:", path.substr(0, 10), path.substr(10, 10), path.substr(20)}},
      // A character wider than the box is a line of its own, and no empty line follows.
      {"WW", 15, {"W", "W"}},
      {"aW", 15, {"a", "W"}},
      {e + e + e + e + e, 25, {e + e, e + e, e}},  // two characters, never part of one
      {"", 100, {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapPrompt(c.prompt, c.maxWidth, 100, kFakeWidth), c.lines) << c.prompt << " in " << c.maxWidth;
  }
}

TEST(WaylandBoxWrap, MoreLinesThanTheBoxHoldsEndWithTheMarkWithinTheWidth) {
  struct Case {
    std::string prompt;
    int maxWidth;
    std::size_t maxLines;
    Lines lines;
  };
  const Case cases[] = {
      // Cut inside a wrapped line: the mark takes the room of the characters it replaces.
      {"aaa bbb ccc ddd eee", 70, 2, {"aaa bbb", "ccc ..."}},
      {"aaa bbb ccc ddd eee", 1000, 1, {"aaa bbb ccc ddd eee"}},
      // Cut at a line break, where the line has room for the mark too.
      {"a\nb\nc", 100, 2, {"a", "b..."}},
      {"a\nb\nc", 100, 0, {"a..."}},  // never fewer than one line
      {"aaaaaaa\nb", 70, 1, {"aaaa..."}},
      {"a\nb", 100, 2, {"a", "b"}},  // all of it fits: no mark
  };
  for (const Case& c : cases) {
    const Lines lines = WrapPrompt(c.prompt, c.maxWidth, c.maxLines, kFakeWidth);
    EXPECT_EQ(lines, c.lines) << c.prompt;
    for (const std::string& line : lines) EXPECT_LE(FakeWidth(line), c.maxWidth) << line;
  }
}

TEST(WaylandBoxText, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::string valid;
  };
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
      {"Bad Ini path specified", "Bad Ini path specified"},
      {"/home/jos\xC3\xA9/\xE2\x82\xAC \xF0\x9F\x98\x80", "/home/jos\xC3\xA9/\xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept
      {"/home/jos\xE9/conf.ini", "/home/jos" + replacement + "/conf.ini"},  // a Latin-1 name
      {"\xC0\xAF", replacement + replacement},                              // an overlong '/'
      {"\xED\xA0\x80", replacement + replacement + replacement},            // a surrogate
      {"\xE2\x82", replacement + replacement},                              // cut short
      {std::string("a\0b", 3), "a" + replacement + "b"},                    // a NUL ends no string
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidUtf8(c.text), c.valid) << c.text;
}

TEST(WaylandBoxLayout, ItsLinesAreValidUtf8) {
  const BoxLayout layout = LayOutBox("/home/jos\xE9/conf.ini\r\n\xFF", {1920, 1080}, 17, kFakeWidth);
  EXPECT_EQ(layout.lines, (Lines{"/home/jos\xEF\xBF\xBD/conf.ini", "\xEF\xBF\xBD"}));
}

TEST(WaylandBoxLayout, SizedByItsTextWithinTheOutputsRoom) {
  constexpr int kLineHeight = 17;
  struct Case {
    const char* name;
    std::string prompt;
    BoxRoom room;
    int width;
    std::size_t lines;
  };
  const std::string longLine(200, 'x');  // 2000 pixels of text
  std::string manyLines;
  for (int i = 0; i < 100; ++i) manyLines += "line\n";
  const Case cases[] = {
      {"short prompt: the least width", "Bad Ini path", {1920, 1080}, 200, 1},
      {"a wide prompt's line fills the box", std::string(50, 'x'), {1920, 1080}, 500 + 32, 1},
      {"a long line wraps at the wrap width", longLine, {1920, 1080}, 640 + 32, 4},
      // 1280x800 pixels at scale 2: the room keeps the frame inside the output.
      {"a small output narrows the box", longLine, {640, 400}, 590 + 32, 4},
      {"a small output holds fewer lines", manyLines, {640, 400}, 200, (400 - 64 - 3 * 16 - 26) / kLineHeight},
      {"an output smaller than any box", longLine, {100, 50}, 112, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoxLayout layout = LayOutBox(c.prompt, c.room, kLineHeight, kFakeWidth);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.lines.size(), c.lines);
    EXPECT_EQ(layout.lineHeight, kLineHeight);
    // The text's area holds every line and lies above the button, both inside the box.
    EXPECT_GE(layout.text.height, kLineHeight * static_cast<int>(layout.lines.size()));
    for (const std::string& line : layout.lines) EXPECT_LE(FakeWidth(line), layout.text.width) << line;
    EXPECT_LE(layout.text.y + layout.text.height, layout.button.y);
    EXPECT_EQ(layout.button.x * 2 + layout.button.width, layout.width);  // centred
    EXPECT_GT(layout.button.x, 0);
    EXPECT_LT(layout.button.y + layout.button.height, layout.height);
    if (c.room.width > 112) {
      EXPECT_LE(layout.width + 16, c.room.width);
      EXPECT_LE(layout.height + 64, c.room.height);
    }
  }
}

TEST(WaylandBoxLayout, EmptyPromptStillHasRoomAboveItsButton) {
  const BoxLayout layout = LayOutBox("", {1920, 1080}, 0, kFakeWidth);  // a font without height
  EXPECT_EQ(layout.lines, Lines{""});
  EXPECT_GT(layout.text.height, 0);
  EXPECT_EQ(layout.height, 16 + layout.text.height + 16 + layout.button.height + 16);
}

TEST(WaylandBoxLayout, OnlyPointsOnTheButtonHitIt) {
  const BoxLayout layout = LayOutBox("Bad Ini path", {1920, 1080}, 17, kFakeWidth);
  const BoxRect& b = layout.button;
  struct Case {
    double x;
    double y;
    bool on;
  };
  const Case cases[] = {
      {b.x + 1.0, b.y + 1.0, true},
      {static_cast<double>(b.x), static_cast<double>(b.y), true},  // the top left pixel is on it
      {b.x + b.width - 0.5, b.y + b.height - 0.5, true},
      {static_cast<double>(b.x + b.width), b.y + 1.0, false},  // right and bottom edges are outside
      {b.x + 1.0, static_cast<double>(b.y + b.height), false},
      {b.x - 0.5, b.y + 1.0, false},
      {b.x + 1.0, b.y - 0.5, false},
      {layout.width / 2.0, layout.text.y + 1.0, false},  // on the text
      {-1.0, -1.0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(OnButton(layout, c.x, c.y), c.on) << c.x << "," << c.y;
}

}  // namespace
}  // namespace intro::wayland
