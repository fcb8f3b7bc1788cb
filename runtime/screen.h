// The 80x25 text screen model: code-page-437 bytes and a cursor. It is the truth of what the
// user sees; the terminal backend only shows it, and tests read it. Rows and columns count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

struct Screen {
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  std::array<uint8_t, kCols * kRows> cells;  // row-major, CP437 bytes
  int row = 1;
  int col = 1;  // 81 right after column 80 was printed: the wrap waits for the next character
  Screen() { cells.fill(' '); }
};

// Blanks every cell and puts the cursor at row 1, column 1.
void ClearScreen(Screen& s);
// Moves the cursor; prints nothing. Out-of-range values are clamped to the screen.
void Locate(Screen& s, int row, int col);
// Prints bytes at the cursor. Past column 80 printing goes on at column 1 of the next row;
// below row 25 the screen scrolls up one row.
void PrintText(Screen& s, std::string_view bytes);
// Moves to column 1 of the next row (scrolling at the bottom) without erasing anything.
void PrintLineEnd(Screen& s);
// The comma between printed items: blanks up to the next 14-column zone (1, 15, 29, 43, 57, 71);
// when fewer columns are left on the row than those blanks plus 14, a new line instead.
void PrintZone(Screen& s);

// Number fields of the console style: sign position (blank or '-'), digits, one trailing blank.
std::string IntegerField(int32_t value);
// A single-precision value: at most seven significant digits, BASIC's exponent form
// ("1.234568E+07", "1.428571E-02") when the plain form would need more than seven digits,
// leading zeros after the point included (".0000001" is plain, "1E-08" is not).
std::string SingleField(float value);
// A double-precision value (the programs only print whole numbers this way).
std::string DoubleField(double value);

// The 80 bytes of one row (1-25), for tests and the terminal backend.
std::string RowBytes(const Screen& s, int row);
// The same row with trailing blanks removed.
std::string RowText(const Screen& s, int row);

}  // namespace rt
