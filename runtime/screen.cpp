// The screen model and the console's print rules.
#include "runtime/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rt {
namespace {

constexpr int kZoneWidth = 14;

uint8_t& Cell(Screen& s, int row, int col) {
  return s.cells[static_cast<std::size_t>((row - 1) * Screen::kCols + (col - 1))];
}

// Moves every row up by one and blanks the bottom row.
void ScrollUp(Screen& s) {
  std::copy(s.cells.begin() + Screen::kCols, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - Screen::kCols, s.cells.end(), ' ');
}

// Column 1 of the next row; the cursor stays on row 25 and the screen scrolls under it.
void NextRow(Screen& s) {
  s.col = 1;
  if (s.row < Screen::kRows) {
    ++s.row;
  } else {
    ScrollUp(s);
  }
}

// A floating value as BASIC prints it with `digits` significant digits: fixed notation when it
// takes no more than `digits` digits (".0000001" and "1234567" for singles, leading zeros after
// the point counted), else exponent form with `exponent_letter` ("1.234568E+07", "1E-08",
// "1.428571E-02"). No sign position, no trailing blank.
std::string FloatDigits(double magnitude, int digits, char exponent_letter) {
  if (magnitude == 0) return "0";
  // %.*E rounds to `digits` significant digits and tells the decimal exponent after rounding.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, magnitude);
  std::string text = buffer;
  const std::size_t e_at = text.find('E');
  int exponent = std::atoi(text.c_str() + e_at + 1);
  std::string mantissa = text.substr(0, 1) + text.substr(2, e_at - 2);  // the digits alone
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  const long plain_digits = exponent >= 0 ? static_cast<long>(exponent) + 1
                                          : -exponent - 1 + static_cast<long>(mantissa.size());
  if (plain_digits > digits) {
    std::string out = mantissa.substr(0, 1);
    if (mantissa.size() > 1) out += "." + mantissa.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%c%02d", exponent_letter, exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return out + tail;
  }
  if (exponent < 0)
    return "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (mantissa.size() <= whole) return mantissa + std::string(whole - mantissa.size(), '0');
  return mantissa.substr(0, whole) + "." + mantissa.substr(whole);
}

// Sign position, the text, one blank.
std::string Field(bool negative, const std::string& digits) {
  return (negative ? "-" : " ") + digits + " ";
}

}  // namespace

void ClearScreen(Screen& s) {
  s.cells.fill(' ');
  s.row = 1;
  s.col = 1;
}

void Locate(Screen& s, int row, int col) {
  s.row = std::clamp(row, 1, Screen::kRows);
  s.col = std::clamp(col, 1, Screen::kCols);
}

// The cursor may stand at column 81 after column 80 was written: the wrap waits for the next
// character, so that a line of exactly 80 characters and its line end take one row.
void PrintText(Screen& s, std::string_view bytes) {
  for (char c : bytes) {
    if (s.col > Screen::kCols) NextRow(s);
    Cell(s, s.row, s.col) = static_cast<uint8_t>(c);
    ++s.col;
  }
}

void PrintLineEnd(Screen& s) { NextRow(s); }

void PrintZone(Screen& s) {
  const int c = s.col;
  int zone = 1;
  while (zone <= c) zone += kZoneWidth;
  const int blanks = zone - c;
  const int left = Screen::kCols - c + 1;
  if (zone > Screen::kCols || left < blanks + kZoneWidth) {
    PrintLineEnd(s);
    return;
  }
  PrintText(s, std::string(static_cast<std::size_t>(blanks), ' '));
}

std::string IntegerField(int32_t value) {
  const int64_t wide = value;
  return Field(wide < 0, std::to_string(wide < 0 ? -wide : wide));
}

std::string SingleField(float value) {
  if (std::isnan(value)) return Field(false, "0");
  // An infinity stands for an overflow, which BASIC's single precision shows as its largest value.
  const double magnitude = std::isinf(value) ? 1.701412E+38 : std::fabs(static_cast<double>(value));
  return Field(std::signbit(value) && value != 0, FloatDigits(magnitude, 7, 'E'));
}

std::string DoubleField(double value) {
  if (std::isnan(value)) return Field(false, "0");
  const double magnitude = std::isinf(value) ? 1.701411834604692E+38 : std::fabs(value);
  return Field(std::signbit(value) && value != 0, FloatDigits(magnitude, 16, 'D'));
}

std::string RowBytes(const Screen& s, int row) {
  row = std::clamp(row, 1, Screen::kRows);
  const auto begin = s.cells.begin() + (row - 1) * Screen::kCols;
  return std::string(begin, begin + Screen::kCols);
}

std::string RowText(const Screen& s, int row) {
  std::string text = RowBytes(s, row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace rt
