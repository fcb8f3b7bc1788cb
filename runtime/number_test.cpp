/*
 * Runs number texts through ReadNumber and NumberAtStart, and values through RoundHalfEven, ending
 * with the two steps chained. The reading table checks value and consumed length together, since a
 * right value with a wrong length would mislead a caller that goes on after the number.
 */
#include "runtime/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace rt {
namespace {

struct ReadCase {
  const char* text;
  double value;
  std::size_t length;  // characters the number took, leading blanks included
};

TEST(NumberAtStart, ReadsDecimalHexadecimalAndOctal) {
  // In "&O78" the 8 is no octal digit, so reading stops after three characters with 7. In "12E+"
  // the exponent is gathered apart and joined only once a digit follows, so the length stays 2.
  const ReadCase cases[] = {
      {"39.6", 39.6, 4}, {"39.4", 39.4, 4},
      {"0.5", 0.5, 3},   {"1.5", 1.5, 3},
      {"-1", -1, 2},     {"+7", 7, 2},
      {"&H27", 39, 4},   {"&h1f", 31, 4},
      {"&O47", 39, 4},   {"&47", 39, 3},
      {"&o", 0, 0},      {"&H", 0, 0},
      {"&H2G", 2, 3},    {"&O78", 7, 3},  // stop at the first digit that does not fit
      {"1E1", 10, 3},    {"1.5e-1", 0.15, 6},
      {"2D3", 2000, 3},  {"-.25E+2", -25, 7},
      {".5", 0.5, 2},    {"5.", 5, 2},
      {"12E", 12, 2},    {"12E+", 12, 2},  // an exponent needs a digit
      {"abc", 0, 0},     {"", 0, 0},
      {"-", 0, 0},       {".", 0, 0},
      {"- 5", 0, 0},     {"  7", 7, 3},
      {"\t 7", 7, 3},    {" 17 and more", 17, 3},
      {"19,20", 19, 2},  {"3.2.1", 3.2, 3},
      {"00012", 12, 5},
  };
  for (const auto& c : cases) {
    const NumberRead read = ReadNumber(c.text);
    EXPECT_DOUBLE_EQ(read.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(read.length, c.length) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(NumberAtStart(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(NumberAtStart, OutOfRangeExponentsOverflowOrVanishWithTheirSign) {
  EXPECT_EQ(NumberAtStart("1E999"), HUGE_VAL);
  EXPECT_EQ(NumberAtStart("-1E999"), -HUGE_VAL);
  EXPECT_EQ(NumberAtStart("1E-999"), 0.0);
  EXPECT_EQ(NumberAtStart("0.000001E-999"), 0.0);
  // The sign of the scale decides, not the digit count: six whole digits and -999 give -993, hence
  // zero.
  EXPECT_EQ(NumberAtStart("123456E-999"), 0.0);
}

struct RoundCase {
  double value;
  double rounded;
};

TEST(RoundHalfEven, RoundsToTheNearestWithHalvesToEven) {
  const RoundCase cases[] = {
      {39.6, 40},
      {39.4, 39},
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {-1, -1},
      {-1.2, -1},
      {-1.7, -2},
      {0.49999999999999994, 0},
      {32767.5, 32768},
      {-32768.5, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  // Infinity minus its floor is NaN, so both comparisons with 0.5 fail and the parity test does
  // too; the result is infinity plus 1, still infinity.
  EXPECT_EQ(RoundHalfEven(HUGE_VAL), HUGE_VAL) << "an overflowed number stays out of every range";
  EXPECT_EQ(RoundHalfEven(-HUGE_VAL), -HUGE_VAL);
}

TEST(RoundHalfEven, TheTrackTextCases) {
  // A typed track number goes through both steps.
  EXPECT_EQ(RoundHalfEven(NumberAtStart("39.6")), 40);
  EXPECT_EQ(RoundHalfEven(NumberAtStart("39.4")), 39);
  EXPECT_EQ(RoundHalfEven(NumberAtStart("0.5")), 0);
  EXPECT_EQ(RoundHalfEven(NumberAtStart("1.5")), 2);
  EXPECT_EQ(RoundHalfEven(NumberAtStart("&H27")), 39);
}

}  // namespace
}  // namespace rt
