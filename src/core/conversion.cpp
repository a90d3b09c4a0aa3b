// Whole-number conversion: the number grammar the settings file accepts, and
// rounding halves to the even one.
#include "core/conversion.h"

#include <cmath>
#include <cstdlib>

#include "platform/errors.h"

namespace intro {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void NotANumber(const std::string& subject, const std::string& text) {
  throw RuntimeError(ErrorKind::NotANumber, subject, text);
}

}  // namespace

double RoundHalfEven(double value) {
  // rint rounds in the current rounding mode, which is to nearest, ties to even. It
  // differs from nearbyint only in the inexact flag it may raise, which nothing reads,
  // and unlike nearbyint the Linux build computes it inline instead of calling the
  // maths library (src/CMakeLists.txt).
  return std::rint(value);
}

double ParseNumber(const std::string& text, const DecimalSeparatorSource& decimalSeparator,
                   const std::string& subject) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;

  // Copy the number into the form strtod reads in the C locale, which the program
  // never leaves: '.' as the separator, no '+'. Only this grammar reaches strtod, so
  // its hexadecimal, infinity and NaN forms never apply.
  std::string normal;
  std::size_t i = begin;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') normal += '-';
    ++i;
  }
  bool digits = false;
  while (i < end && IsDigit(text[i])) normal += text[i++], digits = true;
  if (i < end && text[i] == decimalSeparator()) {
    normal += '.';
    ++i;
    while (i < end && IsDigit(text[i])) normal += text[i++], digits = true;
  }
  if (!digits) NotANumber(subject, text);
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') normal += '-';
      ++i;
    }
    bool exponentDigits = false;
    while (i < end && IsDigit(text[i])) normal += text[i++], exponentDigits = true;
    if (!exponentDigits) NotANumber(subject, text);
  }
  if (i != end) NotANumber(subject, text);

  // strtod rounds correctly (glibc, and mingw-w64's own, which C++ programs get)
  // and is part of the C library the program loads anyway.
  char* stop = nullptr;
  const double value = std::strtod(normal.c_str(), &stop);
  if (stop != normal.c_str() + normal.size()) NotANumber(subject, text);
  // Too large for a double fits nothing. Too small to tell from zero comes back as
  // 0 or a subnormal, which rounds to 0. The size is told from the value, not from
  // the exponent's sign: 1000...0e-10 with 400 zeros is still far too large.
  if (std::isinf(value)) throw RuntimeError(ErrorKind::OutOfRange, subject, text);
  return value;
}

std::int16_t RoundToInt16(double value, const std::string& subject, const std::string& shownValue) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw RuntimeError(ErrorKind::OutOfRange, subject, shownValue);
  return static_cast<std::int16_t>(rounded);
}

std::int32_t RoundToInt32(double value, const std::string& subject, const std::string& shownValue) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    throw RuntimeError(ErrorKind::OutOfRange, subject, shownValue);
  return static_cast<std::int32_t>(rounded);
}

std::int16_t ToInt16(const std::string& text, const DecimalSeparatorSource& decimalSeparator,
                     const std::string& subject) {
  return RoundToInt16(ParseNumber(text, decimalSeparator, subject), subject, text);
}

std::int16_t ToInt16(const std::string& text, char decimalSeparator, const std::string& subject) {
  return ToInt16(text, [decimalSeparator] { return decimalSeparator; }, subject);
}

std::string WholeNumberText(double value) {
  return std::to_string(static_cast<long long>(value));
}

}  // namespace intro
