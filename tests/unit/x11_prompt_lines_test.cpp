// Message-box prompts broken into lines and wrapped to the box's width.
#include <gtest/gtest.h>

#include "pixels/prompt_lines.h"

namespace intro::pixels {
namespace {

using Lines = std::vector<std::string>;

TEST(X11PromptLines, BreaksAtCrLfAndAtLoneLfOrCr) {
  struct Case {
    const char* prompt;
    Lines lines;
  };
  const Case cases[] = {
      {"Bad Ini-path specified", {"Bad Ini-path specified"}},
      {"Bad Ini path specified: \r\nconf.ini", {"Bad Ini path specified: ", "conf.ini"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"\r\n\r\n", {"", "", ""}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(PromptLines(c.prompt, 100), c.lines) << c.prompt;
}

TEST(X11PromptLines, LongLinesWrapAtABlankElseInsideTheWord) {
  struct Case {
    std::string prompt;
    std::size_t columns;
    Lines lines;
  };
  const std::string path(25, 'p');
  const Case cases[] = {
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 8, {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 11, {"aaa bbb ccc"}},
      {path, 10, {path.substr(0, 10), path.substr(10, 10), path.substr(20)}},
      {"see: " + path, 10, {"see:", path.substr(0, 10), path.substr(10, 10), path.substr(20)}},
      {"ab\r\n" + path, 20, {"ab", path.substr(0, 20), path.substr(20)}},
      {"abc", 0, {"a", "b", "c"}},  // never fewer than one column
  };
  for (const Case& c : cases) EXPECT_EQ(PromptLines(c.prompt, c.columns), c.lines) << c.prompt;
}

TEST(X11PromptLines, AColumnIsOneUtf8CharacterAndNoneIsSplit) {
  struct Case {
    std::string prompt;
    std::size_t columns;
    std::size_t maxLines;
    Lines lines;
  };
  const std::string e = "\xC3\xA9";         // e acute, two bytes
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const Case cases[] = {
      {"/home/jos" + e + "/Begr\xC3\xBC\xC3\x9Fung",
       100,
       kAnyNumberOfLines,
       {"/home/jos" + e + "/Begr\xC3\xBC\xC3\x9Fung"}},
      {e + e + e + e + e, 2, kAnyNumberOfLines, {e + e, e + e, e}},  // wrapped after 2 characters, not 2 bytes
      {"jos" + e + " ab", 4, kAnyNumberOfLines, {"jos" + e, "ab"}},  // 4 characters fit, the blank breaks
      {euro + euro + euro, 1, kAnyNumberOfLines, {euro, euro, euro}},
      {e + e + e + e + e + "\nb", 5, 1, {e + e + "..."}},            // the end mark makes room by characters
      {"\x80\x80\x80", 2, kAnyNumberOfLines, {"\x80\x80", "\x80"}},  // a stray byte is one column
  };
  for (const Case& c : cases) EXPECT_EQ(PromptLines(c.prompt, c.columns, c.maxLines), c.lines) << c.prompt;
}

TEST(X11PromptLines, APromptLongerThanTheBoxIsCutWithAnEndMark) {
  struct Case {
    std::string prompt;
    std::size_t columns;
    std::size_t maxLines;
    Lines lines;
  };
  const Case cases[] = {
      {"a\nb\nc", 10, 3, {"a", "b", "c"}},  // exactly as many lines as fit: no mark
      {"a\nb\nc\nd", 10, 3, {"a", "b", "c..."}},
      {"aaa bbb ccc ddd", 7, 1, {"aaa ..."}},    // a wrapped line is cut the same way
      {"abcdefghij\nk", 10, 1, {"abcdefg..."}},  // the mark takes the end of a full line
      {"ab\ncd", 2, 1, {".."}},                  // a line narrower than the mark shows what fits of it
      {"a\nb", 10, 0, {"a..."}},                 // never fewer than one line
  };
  for (const Case& c : cases) EXPECT_EQ(PromptLines(c.prompt, c.columns, c.maxLines), c.lines) << c.prompt;
}

TEST(X11PromptLines, AHugePromptGivesNoMoreLinesThanFit) {
  // Command-line text of tens of thousands of line breaks, and one very long line.
  const std::string manyBreaks = "Bad Ini path specified: \r\n/x" + std::string(15116, '\n') + "end";
  const std::string oneLongLine(1 << 20, 'x');
  for (const std::string& prompt : {manyBreaks, oneLongLine}) {
    const Lines lines = PromptLines(prompt, 80, 40);
    ASSERT_EQ(lines.size(), 40U);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80U);
    EXPECT_TRUE(lines.back().ends_with(kPromptEndMark)) << lines.back();
  }
}

}  // namespace
}  // namespace intro::pixels
