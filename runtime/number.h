// Reading and rounding numbers the way the programs' BASIC heritage does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rt {

// "The number at the start of the text": leading blanks skipped, then a decimal number with
// optional sign, fraction and exponent (E or D), or &H hexadecimal, &O (or &) octal.
// Reading stops at the first character that does not fit; no number gives 0.
double NumberAtStart(std::string_view text);
// The same reading, also telling how many characters of the text the number took, the skipped
// blanks included; length 0 when the text does not begin with a number (a sign or a point
// without digits, "&H" without digits).
struct NumberRead {
  double value;
  std::size_t length;
};
NumberRead ReadNumber(std::string_view text);
// Rounds to the nearest whole number, halves to the even neighbour (0.5 -> 0, 1.5 -> 2).
double RoundHalfEven(double value);

}  // namespace rt
