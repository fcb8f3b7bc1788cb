// Reading and rounding numbers the way the programs' BASIC heritage does.
#pragma once

#include <cstdint>
#include <string_view>

namespace rt {

// "The number at the start of the text": leading blanks skipped, then a decimal number with
// optional sign, fraction and exponent (E or D), or &H hexadecimal, &O (or &) octal.
// Reading stops at the first character that does not fit; no number gives 0.
double NumberAtStart(std::string_view text);
// Rounds to the nearest whole number, halves to the even neighbour (0.5 -> 0, 1.5 -> 2).
double RoundHalfEven(double value);

}  // namespace rt
