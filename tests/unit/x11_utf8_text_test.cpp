// UTF-8 text taken apart into the characters a message box draws, and those as a
// font's indexes.
#include <gtest/gtest.h>

#include "pixels/utf8_text.h"

namespace intro::pixels {
namespace {

constexpr char32_t kBad = kReplacementCharacter;

TEST(X11Utf8Text, EveryValidSequenceIsOneCharacterAndEveryOtherByteOneReplacement) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string characters;
  };
  const Case cases[] = {
      {"ASCII", "intro.ini", U"intro.ini"},
      {"two bytes", "jos\xC3\xA9", U"jos\u00E9"},
      {"two bytes twice", "Begr\xC3\xBC\xC3\x9Fung", U"Begr\u00FC\u00DFung"},
      {"three bytes", "\xE2\x82\xAC 5", U"\u20AC 5"},
      {"four bytes", "\xF0\x9F\x98\x80!", U"\U0001F600!"},
      {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"empty", "", U""},
      {"Latin-1 bytes are not UTF-8", "jos\xE9", U"jos\uFFFD"},
      {"a lone continuation byte", "a\x80z", {U'a', kBad, U'z'}},
      {"cut off at the end", "ab\xE2\x82", {U'a', U'b', kBad, kBad}},
      {"cut off before an ASCII byte", "\xC3z", {kBad, U'z'}},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", {kBad, kBad, kBad, kBad, kBad}},
      {"a surrogate", "\xED\xA0\x80", {kBad, kBad, kBad}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
      {"no such lead byte", "\xF8\x88\x80\x80\x80", {kBad, kBad, kBad, kBad, kBad}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.text), c.characters) << c.name;
    EXPECT_EQ(CharacterCount(c.text), c.characters.size()) << c.name;
  }
}

TEST(X11Utf8Text, APrefixEndsBetweenCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\x80z";  // a, e acute, euro, a stray byte, z
  const std::size_t bytes[] = {0, 1, 3, 6, 7, 8, 8};
  for (std::size_t count = 0; count < std::size(bytes); ++count)
    EXPECT_EQ(PrefixBytes(text, count), bytes[count]) << count;
}

TEST(X11Utf8Text, CharactersTheFontLacksAreReplaced) {
  const std::u32string text = U"\u00E9\u20AC\U0001F600a";
  EXPECT_EQ(FontIndexes(text, true), (std::vector<std::uint16_t>{0xE9, 0x20AC, 0xFFFD, 'a'}));
  EXPECT_EQ(FontIndexes(text, false), (std::vector<std::uint16_t>{0xE9, '?', '?', 'a'}));
}

}  // namespace
}  // namespace intro::pixels
