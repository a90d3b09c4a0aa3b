// UTF-8 decoding as the standard defines a well-formed sequence.
#include "pixels/utf8_text.h"

namespace intro::pixels {

namespace {

constexpr unsigned char kAsciiEnd = 0x80;
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuation = 0x80;
constexpr unsigned kContinuationBits = 6;
constexpr unsigned char kContinuationValue = 0x3F;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kLastBmp = 0xFFFF;
constexpr char32_t kLastLatin1 = 0xFF;
constexpr std::uint16_t kLatin1Replacement = '?';

struct Lead {
  unsigned char mask;
  unsigned char value;
  std::size_t length;
  char32_t least;  // the smallest code point of this length: below it the form is overlong
};
constexpr Lead kLeads[] = {
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

struct Decoded {
  char32_t character;
  std::size_t bytes;
};

// The character at text[at]: a valid sequence whole, else the one byte as U+FFFD.
Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto first = static_cast<unsigned char>(text[at]);
  if (first < kAsciiEnd) return {first, 1};
  for (const Lead& lead : kLeads) {
    if ((first & lead.mask) != lead.value) continue;
    if (text.size() - at < lead.length) break;
    char32_t value = first & static_cast<unsigned char>(~lead.mask);
    for (std::size_t i = 1; i < lead.length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & kContinuationMask) != kContinuation) return {kReplacementCharacter, 1};
      value = value << kContinuationBits | (next & kContinuationValue);
    }
    if (value < lead.least || value > kLastCodePoint || (value >= kSurrogateFirst && value <= kSurrogateLast)) break;
    return {value, lead.length};
  }
  return {kReplacementCharacter, 1};
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeAt(text, at);
    out += d.character;
    at += d.bytes;
  }
  return out;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += DecodeAt(text, at).bytes;
  return count;
}

std::size_t PrefixBytes(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at < text.size(); ++i) at += DecodeAt(text, at).bytes;
  return at;
}

std::vector<std::uint16_t> FontIndexes(const std::u32string& characters, bool unicodeFont) {
  std::vector<std::uint16_t> out;
  out.reserve(characters.size());
  for (const char32_t c : characters) {
    if (unicodeFont) {
      out.push_back(static_cast<std::uint16_t>(c <= kLastBmp ? c : kReplacementCharacter));
    } else {
      out.push_back(c <= kLastLatin1 ? static_cast<std::uint16_t>(c) : kLatin1Replacement);
    }
  }
  return out;
}

}  // namespace intro::pixels
