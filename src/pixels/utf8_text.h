// Text as the program has it, UTF-8 (file names, settings, reports), taken apart into
// the characters a message box draws: one character a code point, a byte that starts
// no valid sequence one character of its own, so no text is ever lost or merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace intro::pixels {

// Shown for a byte that is not UTF-8, and for a character the font lacks.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The characters of text, in order: a valid sequence (no overlong form, no surrogate,
// nothing beyond U+10FFFF) is its code point, any other byte U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
// How many characters DecodeUtf8 makes of text.
std::size_t CharacterCount(std::string_view text);
// The bytes of text's first count characters (all of it when it has fewer).
std::size_t PrefixBytes(std::string_view text, std::size_t count);

// The characters as a 16-bit font's indexes: a Unicode font (ISO 10646) takes the
// Basic Multilingual Plane, a Latin-1 font the first 256 code points; what the font
// cannot hold becomes its replacement (U+FFFD, or '?' in a Latin-1 font).
std::vector<std::uint16_t> FontIndexes(const std::u32string& characters, bool unicodeFont);

}  // namespace intro::pixels
