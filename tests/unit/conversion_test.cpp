// Whole-number conversion and rounding of settings values.
#include "core/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/errors.h"

namespace intro {
namespace {

// Feeds settings text and plain doubles to the conversion functions and checks the whole number
// returned or the RuntimeError thrown. Text becomes a double, is rounded with halves to even and
// is then checked against the 16-bit range. Refusals are told apart by the error's kind:
// NotANumber for unreadable text, OutOfRange for a value that does not fit. The decimal separator
// is given either as a character or as a callable that is asked on demand.
struct Reads {
  const char* text;
  char decimal;
  int expected;
};

TEST(WholeNumberConversion, ReadsNumbersRoundingHalvesToEven) {
  // The range is checked after rounding: -32768.5 lies halfway between -32769 and -32768, goes to
  // the even -32768 and fits.
  const Reads cases[] = {
      {"5", '.', 5},          {"  7 ", '.', 7},     {"+3", '.', 3},      {"-1", '.', -1},
      {"2.5", '.', 2},        {"3.5", '.', 4},      {"0.5", '.', 0},     {"1.5", '.', 2},
      {"-2.5", '.', -2},      {"2.51", '.', 3},     {".5", '.', 0},      {"7.", '.', 7},
      {"1e2", '.', 100},      {"1E+3", '.', 1000},  {"25e-1", '.', 2},   {"1e-999", '.', 0},
      {"32767", '.', 32767},  {"-32768", '.', -32768}, {"32767.4", '.', 32767}, {"-32768.5", '.', -32768},
      {"2,5", ',', 2},        {"3,5", ',', 4},      {"\t9\t", '.', 9},   {"007", '.', 7},
      // The text is read to the nearest double first, then rounded: a long tail
      // below half a unit in the last place leaves an exact half.
      {"2.5000000000000001", '.', 2}, {"2.5000000000000004", '.', 3}, {"1e-320", '.', 0},
  };
  for (const Reads& c : cases) {
    EXPECT_EQ(ToInt16(c.text, c.decimal, "style"), c.expected) << '"' << c.text << '"';
  }
}

TEST(WholeNumberConversion, ReadsLongDigitRunsByTheirValue) {
  // 400 zeros take the digits past the largest double, about 1.8e308, so the exponent has to be
  // combined with the digits before anything overflows: with e-400 the value is 1.
  const std::string zeros(400, '0');
  EXPECT_EQ(ToInt16("1" + zeros + "e-400", '.', "style"), 1);
  EXPECT_EQ(ToInt16("0." + zeros + "7e401", '.', "style"), 7);
  // Far beyond a double even with a negative exponent: out of range, not 0.
  for (const std::string& text : {"1" + zeros + "e-10", "-1" + zeros + "e-1"}) {
    try {
      ToInt16(text, '.', "holdtime");
      ADD_FAILURE() << text << " fitted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::OutOfRange) << text;
    }
  }
}

TEST(WholeNumberConversion, RefusesTextThatIsNotANumber) {
  // strtod would take 0x10, inf and nan, so these need a refusal of their own. 2,5 fails because
  // the separator here is a point, and 5\r because a carriage return is not skipped as blanks and
  // tabs are.
  const char* cases[] = {"",    "(undefined)", "abc", "1a",  "--1",  "+",   "1.2.3", "1e",  "e5",
                         "1 2", "0x10",        "inf", "nan", "2,5",  " . ", "1e+",   "١",   "5\r"};
  for (const char* text : cases) {
    try {
      ToInt16(text, '.', "splashtime");
      ADD_FAILURE() << '"' << text << "\" was read as a number";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::NotANumber) << text;
      EXPECT_EQ(e.subject, "splashtime");
      EXPECT_EQ(e.text, text);
    }
  }
}

TEST(WholeNumberConversion, RefusesNumbersOutsideSixteenBits) {
  // 32767.5 ties to the even 32768, one too many, and -32768.6 rounds to -32769. 1e999 overflows
  // even a double but is still a number, so its kind is OutOfRange.
  const char* cases[] = {"32768", "-32769", "32767.5", "-32768.6", "1e5", "1e999", "99999999999999999999"};
  for (const char* text : cases) {
    try {
      ToInt16(text, '.', "holdtime");
      ADD_FAILURE() << '"' << text << "\" fitted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::OutOfRange) << text;
      EXPECT_EQ(e.subject, "holdtime");
    }
  }
}

TEST(Rounding, ThirtyTwoBitRangeAndHalvesToEven) {
  EXPECT_EQ(RoundToInt32(2147483647.0, "holdtime", ""), 2147483647);
  EXPECT_EQ(RoundToInt32(-2147483648.0, "holdtime", ""), -2147483647 - 1);
  EXPECT_EQ(RoundToInt32(20.5, "holdtime", ""), 20);
  EXPECT_EQ(RoundToInt32(21.5, "holdtime", ""), 22);
  // The sum is 2147483648.5, which a double holds exactly; it rounds to 2147483648, one above the
  // limit.
  EXPECT_THROW(RoundToInt32(2147483647.5 + 1, "holdtime", ""), RuntimeError);
  EXPECT_THROW(RoundToInt16(32767.5, "splashtime", ""), RuntimeError);
  EXPECT_EQ(RoundToInt16(32766.5, "splashtime", ""), 32766);
}

TEST(Rounding, HalvesToEvenKeepingTheSign) {
  struct Case {
    double value;
    double expected;
  };
  const double big = 4503599627370496.0;  // 2^52: every double from here on is whole
  // 0.49999999999999994 is the largest double below a half: adding 0.5 and taking the floor would
  // give 1. big - 0.5 lies between an odd number and big, so it goes up, while big - 1.5 goes
  // down.
  const Case cases[] = {
      {0.0, 0.0},          {-0.0, -0.0},         {0.4, 0.0},           {-0.4, -0.0},
      {0.5, 0.0},          {-0.5, -0.0},         {0.5000000000000001, 1.0}, {0.49999999999999994, 0.0},
      {1.5, 2.0},          {-1.5, -2.0},         {2.5, 2.0},           {-2.5, -2.0},
      {2.6, 3.0},          {-2.6, -3.0},         {21.41, 21.0},        {32766.5, 32766.0},
      {big - 0.5, big},    {big - 1.5, big - 2}, {-(big - 0.5), -big}, {big + 1, big + 1},
      {1e300, 1e300},      {-1e300, -1e300},
  };
  for (const Case& c : cases) {
    const double rounded = RoundHalfEven(c.value);
    EXPECT_EQ(rounded, c.expected) << c.value;
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(rounded), std::signbit(c.expected)) << c.value;
  }
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
  EXPECT_EQ(RoundHalfEven(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

// The separator is asked for only where the text goes on after its leading digits:
// a whole number is read without the locale.
TEST(WholeNumberConversion, AsksForTheSeparatorOnlyWhereTheTextNeedsIt) {
  struct Case {
    const char* text;
    bool asks;
    int expected;  // when it is a number
  };
  // Trailing blanks do not count as more text, so "12 " does not ask; 1e2 does, though it has no
  // separator.
  const Case cases[] = {
      {"5", false, 5},     {"  -12\t", false, -12}, {"+7", false, 7},   {"2,5", true, 2},
      {"3,5", true, 4},    {"1e2", true, 100},      {"12 ", false, 12}, {",5", true, 0},
  };
  for (const Case& c : cases) {
    int asked = 0;
    const std::int16_t value = ToInt16(
        c.text,
        [&asked] {
          ++asked;
          return ',';
        },
        "splashtime");
    EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    EXPECT_EQ(asked, c.asks ? 1 : 0) << '"' << c.text << '"';
  }
  // Text that is no number is refused whether or not the separator was needed.
  for (const char* text : {"", "abc", "-"}) {
    EXPECT_THROW(ToInt16(text, [] { return ','; }, "holdtime"), RuntimeError) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace intro
