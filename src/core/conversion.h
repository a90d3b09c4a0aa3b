// Whole-number conversion of settings values and rounding of computed values:
// to the nearest whole number, halves to the even one, within a fixed range.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace intro {

// The settings value that stands for a missing or empty value.
inline const std::string kUndefined = "(undefined)";

// Rounds to the nearest whole number, halves to the even one (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// Gives the decimal separator. The number rules ask for it only where a text has
// something after its leading digits, so a whole number ("5") is read without it
// (the user's locale, where it comes from, costs time and memory to look up).
using DecimalSeparatorSource = std::function<char()>;

// Reads text as a number: optional blanks, an optional sign, digits with at most one
// decimal separator, an optional exponent (e or E, optional sign, digits), optional
// blanks. Throws RuntimeError(NotANumber) naming subject for anything else, and
// RuntimeError(OutOfRange) for a number too large for a double.
double ParseNumber(const std::string& text, const DecimalSeparatorSource& decimalSeparator,
                   const std::string& subject);

// text read as a number and rounded into -32768..32767; errors name subject.
std::int16_t ToInt16(const std::string& text, const DecimalSeparatorSource& decimalSeparator,
                     const std::string& subject);
std::int16_t ToInt16(const std::string& text, char decimalSeparator, const std::string& subject);

// value rounded into a 16-bit or a 32-bit signed integer; out of range throws
// RuntimeError(OutOfRange) naming subject and shownValue.
std::int16_t RoundToInt16(double value, const std::string& subject, const std::string& shownValue);
std::int32_t RoundToInt32(double value, const std::string& subject, const std::string& shownValue);

// Decimal text of a whole number: digits, a leading minus sign if negative.
std::string WholeNumberText(double value);

}  // namespace intro
