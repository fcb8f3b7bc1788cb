// Number reading in BASIC's way, and rounding.
#include "runtime/number.h"

#include <charconv>
#include <cmath>
#include <string>

namespace rt {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digits of base 8 or 16 from `at`; length 0 when there is none.
NumberRead ReadRadix(std::string_view text, std::size_t at, int base) {
  double value = 0;
  std::size_t i = at;
  for (; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
  }
  if (i == at) return {0, 0};
  return {value, i};
}

// The decimal exponent of the leading non-zero digit of a number text ("123E4" gives 6,
// ".001" gives -3), used only to tell an overflow from an underflow.
long DecimalScale(const std::string& number) {
  const std::size_t e_at = number.find('E');
  const std::string mantissa = number.substr(0, e_at);
  long exponent = 0;
  if (e_at != std::string::npos) {
    // Saturate: only the sign of the sum matters.
    for (std::size_t k = e_at + 1; k < number.size(); ++k) {
      if (IsDigit(number[k]) && exponent < 100000000) exponent = exponent * 10 + (number[k] - '0');
    }
    if (number.find('-', e_at) != std::string::npos) exponent = -exponent;
  }
  const std::size_t point = mantissa.find('.');
  const std::size_t whole_end = point == std::string::npos ? mantissa.size() : point;
  long position = 0;  // exponent of the first non-zero digit, plus one
  bool found = false;
  for (std::size_t k = 0; k < mantissa.size() && !found; ++k) {
    if (!IsDigit(mantissa[k]) || mantissa[k] == '0') continue;
    found = true;
    position =
        k < whole_end ? static_cast<long>(whole_end - k) : -static_cast<long>(k - whole_end - 1);
  }
  return found ? position + exponent : -1;
}

}  // namespace

NumberRead ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '&') {
    const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
    if (kind == 'H' || kind == 'h') return ReadRadix(text, i + 2, 16);
    if (kind == 'O' || kind == 'o') return ReadRadix(text, i + 2, 8);
    return ReadRadix(text, i + 1, 8);
  }

  // The decimal form, copied into a text that from_chars reads with full accuracy.
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  int digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) number += text[i];
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) number += text[i];
  }
  if (digits == 0) return {0, 0};
  // An exponent counts only with at least one digit: "12E" is 12 followed by an "E".
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "E";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) exponent += text[j];
      number += exponent;
      i = j;
    }
  }

  const char* first = number.data();
  if (*first == '+') ++first;
  double value = 0;
  const auto [end, error] = std::from_chars(first, number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of a double: infinite when large, zero when small, with its sign.
    value = DecimalScale(number) > 0 ? HUGE_VAL : 0.0;
    if (number[0] == '-') value = -value;
  }
  (void)end;
  return {value, i};
}

double NumberAtStart(std::string_view text) { return ReadNumber(text).value; }

double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double rest = value - below;
  if (rest < 0.5) return below;
  if (rest > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

}  // namespace rt
