// Fuzzes the whole-number conversion of settings values. The input is the text,
// converted with '.' and with ',' as the decimal separator. Either a number comes
// back or RuntimeError says NotANumber or OutOfRange. For plain decimal text
// (blanks, a sign, digits, one separator, more digits, blanks) the result is
// checked against exact decimal rounding, halves to the even one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/conversion.h"
#include "fuzz_support.h"
#include "platform/errors.h"

namespace {

using intro::ErrorKind;
using intro::RuntimeError;
using intro::fuzz::Require;

constexpr char kSeparators[] = {'.', ','};
// Up to this many significant digits a double holds the text closely enough that
// rounding it gives the same whole number as rounding the exact decimal.
constexpr std::size_t kExactDigits = 15;
// Any value with more integer digits than this is beyond 16 bits.
constexpr std::size_t kMaxIntegerDigits = 5;
constexpr long kLowest = -32768;
constexpr long kHighest = 32767;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What exact decimal rounding says of plain decimal text: a value, or nothing
// when it does not fit 16 bits.
struct Expected {
  bool fits = false;
  long value = 0;
};

// Plain decimal text split into its parts; nothing for any other text.
struct Decimal {
  bool negative = false;
  std::string integer;   // no leading zeros
  std::string fraction;  // no trailing zeros
};

std::optional<Decimal> ReadPlainDecimal(const std::string& text, char separator) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  Decimal number;
  if (i < end && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  bool digits = false;
  while (i < end && IsDigit(text[i])) number.integer += text[i++], digits = true;
  if (i < end && text[i] == separator) {
    ++i;
    while (i < end && IsDigit(text[i])) number.fraction += text[i++], digits = true;
  }
  if (!digits || i != end) return std::nullopt;
  const std::size_t firstNonZero = number.integer.find_first_not_of('0');
  number.integer.erase(0, firstNonZero == std::string::npos ? number.integer.size() : firstNonZero);
  while (!number.fraction.empty() && number.fraction.back() == '0') number.fraction.pop_back();
  return number;
}

// Exact rounding of the decimal, halves to the even one; nothing when the text
// has too many digits for the double conversion to agree with it exactly.
std::optional<Expected> Round(const Decimal& number) {
  if (number.integer.size() > kMaxIntegerDigits) return Expected{};
  if (number.integer.size() + number.fraction.size() > kExactDigits) return std::nullopt;
  long magnitude = number.integer.empty() ? 0 : std::stol(number.integer);
  if (!number.fraction.empty()) {
    const char first = number.fraction[0];
    const bool half = first == '5' && number.fraction.size() == 1;
    if (first > '5' || (first == '5' && !half) || (half && magnitude % 2 == 1)) ++magnitude;
  }
  const long value = number.negative ? -magnitude : magnitude;
  return Expected{value >= kLowest && value <= kHighest, value};
}

bool HasOnlyNumberCharacters(const std::string& text, char separator) {
  for (const char c : text) {
    if (!IsDigit(c) && !IsBlank(c) && c != separator && c != '+' && c != '-' && c != 'e' && c != 'E') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char separator : kSeparators) {
    std::optional<long> value;
    std::optional<ErrorKind> error;
    try {
      value = intro::ToInt16(text, separator, "style");
    } catch (const RuntimeError& e) {
      Require(e.kind == ErrorKind::NotANumber || e.kind == ErrorKind::OutOfRange,
              "a conversion fails only as NotANumber or OutOfRange");
      Require(e.subject == "style" && e.text == text, "the error names the setting and its text");
      error = e.kind;
    }
    if (value) Require(*value >= kLowest && *value <= kHighest, "the value fits 16 bits");
    if (!HasOnlyNumberCharacters(text, separator))
      Require(error == ErrorKind::NotANumber, "other text is not a number");

    if (const std::optional<Decimal> number = ReadPlainDecimal(text, separator)) {
      Require(error != ErrorKind::NotANumber, "plain decimal text is a number");
      if (const std::optional<Expected> expected = Round(*number)) {
        if (expected->fits) {
          Require(value == expected->value, "plain decimal text rounds as exact decimal rounding does");
        } else {
          Require(error == ErrorKind::OutOfRange, "plain decimal text beyond 16 bits is out of range");
        }
      }
    }
  }
  return 0;
}
