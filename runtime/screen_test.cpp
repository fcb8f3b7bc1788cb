#include "runtime/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/fixed_text.h"
#include "runtime/print.h"
#include "testing/scripted_console.h"

namespace rt {
namespace {

struct IntegerCase {
  int32_t value;
  const char* field;
};

TEST(ScreenFields, IntegersHaveSignPositionDigitsAndOneBlank) {
  const IntegerCase cases[] = {
      {5, " 5 "},
      {-5, "-5 "},
      {0, " 0 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
      {175000, " 175000 "},
      {INT32_MAX, " 2147483647 "},
      {INT32_MIN, "-2147483648 "},
  };
  for (const auto& c : cases) EXPECT_EQ(IntegerField(c.value), c.field) << c.value;
}

struct SingleCase {
  float value;
  const char* field;
};

TEST(ScreenFields, SinglesShowAtMostSevenSignificantDigits) {
  const SingleCase cases[] = {
      {175000.0f, " 175000 "},  // whole: no point, no trailing zeros
      {0.0f, " 0 "},
      {-0.0f, " 0 "},  // no minus sign for zero
      {0.5f, " .5 "},  // no leading zero
      {-1.5f, "-1.5 "},
      {0.1f, " .1 "},  // the binary value's tail is rounded away
      {3.25f, " 3.25 "},
      {683.0f / 3.0f, " 227.6667 "},  // cut to seven digits, rounded
      {1234567.0f, " 1234567 "},
      {9999999.0f, " 9999999 "},        // the largest whole number without exponent
      {12345678.0f, " 1.234568E+07 "},  // more than seven digits before the point
      {10000000.0f, " 1E+07 "},
      {-25000000.0f, "-2.5E+07 "},
      {9999999.5f, " 1E+07 "},  // rounds up into the exponent form
      {1.5e20f, " 1.5E+20 "},
      // Below 1 the plain form is kept while it needs no more than seven digits after the
      // point, leading zeros included; else the exponent form.
      {0.01f, " .01 "},
      {0.0125f, " .0125 "},
      {0.001f, " .001 "},
      {-0.00125f, "-.00125 "},
      {1e-7f, " .0000001 "},             // seven digits: still plain
      {1e-8f, " 1E-08 "},                // eight: exponent form
      {1.0f / 70.0f, " 1.428571E-02 "},  // .01428571 would need eight digits
      {0.1234567f, " .1234567 "},
      {2.0f / 3.0f, " .6666667 "},
      {1e-10f, " 1E-10 "},
  };
  for (const auto& c : cases) EXPECT_EQ(SingleField(c.value), c.field) << c.value;
}

struct DoubleCase {
  double value;
  const char* field;
};

TEST(ScreenFields, DoublesPrintWholeNumbersAsDigits) {
  const DoubleCase cases[] = {
      {0, " 0 "},
      {65535, " 65535 "},
      {-184320, "-184320 "},
      {4294967296.0, " 4294967296 "},
      {1234567890123456.0, " 1234567890123456 "},  // sixteen digits
      {1e16, " 1D+16 "},                           // beyond: exponent form with D
      {2.5, " 2.5 "},
      {1e-16, " .0000000000000001 "},  // sixteen digits after the point: still plain
      {1e-17, " 1D-17 "},
  };
  for (const auto& c : cases) EXPECT_EQ(DoubleField(c.value), c.field) << c.value;
}

TEST(ScreenPrint, TextGoesAtTheCursorAndLocatePrintsNothing) {
  Screen s;
  Locate(s, 3, 10);
  EXPECT_EQ(RowText(s, 3), "");
  PrintText(s, "Track = ");
  EXPECT_EQ(RowText(s, 3), "         Track =");
  EXPECT_EQ(RowBytes(s, 3).substr(9, 8), "Track = ");
  EXPECT_EQ(s.col, 18);
  Locate(s, 0, 200);  // clamped
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.col, 80);
  Locate(s, 99, -4);
  EXPECT_EQ(s.row, 25);
  EXPECT_EQ(s.col, 1);
}

TEST(ScreenPrint, LineEndsMoveOnWithoutErasing) {
  Screen s;
  PrintText(s, "first row, long");
  PrintLineEnd(s);
  PrintText(s, "second");
  Locate(s, 1, 1);
  PrintText(s, "FIRST");
  PrintLineEnd(s);
  EXPECT_EQ(RowText(s, 1), "FIRST row, long");
  EXPECT_EQ(RowText(s, 2), "second");
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.col, 1);
}

TEST(ScreenPrint, OnlyClearScreenErases) {
  Screen s;
  Locate(s, 25, 75);
  PrintText(s, "end");
  ClearScreen(s);
  for (int row = 1; row <= Screen::kRows; ++row) EXPECT_EQ(RowBytes(s, row), std::string(80, ' '));
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.col, 1);
}

TEST(ScreenPrint, ALineEndOnTheBottomRowScrollsUpAndBlanksIt) {
  Screen s;
  for (int row = 1; row <= Screen::kRows; ++row) {
    Locate(s, row, 1);
    PrintText(s, "row " + std::to_string(row));
  }
  PrintLineEnd(s);
  EXPECT_EQ(RowText(s, 1), "row 2");
  EXPECT_EQ(RowText(s, 24), "row 25");
  EXPECT_EQ(RowText(s, 25), "");
  EXPECT_EQ(s.row, 25);
  EXPECT_EQ(s.col, 1);
  PrintText(s, "new");
  EXPECT_EQ(RowText(s, 25), "new");
}

TEST(ScreenPrint, PrintingPastColumn80GoesOnAtTheNextRow) {
  Screen s;
  Locate(s, 4, 75);
  PrintText(s, "abcdefgh");
  EXPECT_EQ(RowBytes(s, 4).substr(74), "abcdef");
  EXPECT_EQ(RowText(s, 5), "gh");
  EXPECT_EQ(s.row, 5);
  EXPECT_EQ(s.col, 3);
}

TEST(ScreenPrint, AFullRowWrapsOnlyWhenTheNextCharacterComes) {
  Screen s;
  Locate(s, 2, 1);
  PrintText(s, std::string(80, 'x'));
  EXPECT_EQ(s.row, 2) << "the wrap waits";
  PrintLineEnd(s);
  EXPECT_EQ(s.row, 3) << "an 80-character line and its line end take one row";
  EXPECT_EQ(s.col, 1);

  Locate(s, 25, 71);
  PrintText(s, "0123456789");  // fills the bottom row exactly: no scroll yet
  EXPECT_EQ(RowText(s, 24), "");
  EXPECT_EQ(RowBytes(s, 25).substr(70), "0123456789");
  PrintText(s, "!");  // now the screen scrolls
  EXPECT_EQ(RowBytes(s, 24).substr(70), "0123456789");
  EXPECT_EQ(RowText(s, 25), "!");
}

struct ZoneCase {
  int from_col;
  int to_row;  // 1: same row, 2: next row
  int to_col;
};

TEST(ScreenPrint, ZonesOf14ColumnsWithTheNewLineRule) {
  const ZoneCase cases[] = {
      {1, 1, 15},  // at a zone start the next one is meant
      {2, 1, 15},  {14, 1, 15}, {15, 1, 29},
      {21, 1, 29}, {43, 1, 57}, {50, 1, 57},  // 7 blanks and a whole zone still fit
      {57, 2, 1},                             // to 71 would leave only 10 columns for the item
      {60, 2, 1},  {71, 2, 1},  {80, 2, 1},
  };
  for (const auto& c : cases) {
    Screen s;
    Locate(s, 1, 1);
    PrintText(s, std::string(static_cast<std::size_t>(c.from_col - 1), '.'));
    PrintZone(s);
    EXPECT_EQ(s.row, c.to_row) << "from column " << c.from_col;
    EXPECT_EQ(s.col, c.to_col) << "from column " << c.from_col;
    EXPECT_EQ(RowText(s, 1), std::string(static_cast<std::size_t>(c.from_col - 1), '.'))
        << "a zone prints blanks only";
  }
  Screen wrapped;  // past column 80, waiting to wrap: a line end of one row
  PrintText(wrapped, std::string(80, '.'));
  PrintZone(wrapped);
  EXPECT_EQ(wrapped.row, 2);
  EXPECT_EQ(wrapped.col, 1);
}

TEST(ScreenPrint, ZoneBlanksDoNotEraseWhatTheyPassBeyondTheCursor) {
  Screen s;
  PrintText(s, "                              kept");
  Locate(s, 1, 1);
  PrintText(s, "ab");
  PrintZone(s);
  EXPECT_EQ(RowText(s, 1), "ab                            kept");
}

TEST(ScreenPrint, OneStatementMixesTextsNumbersAndZones) {
  ScriptedConsole console;
  RecordingInterpreter interpreter;
  Runtime rt(console, interpreter);
  Locate(rt, 5, 10);
  PrintLine(rt, "Track = ", 1, Zone{}, "Sector = ", int16_t{-18}, " Error code ", 128);
  EXPECT_EQ(RowText(rt.screen, 5), "         Track =  1         Sector = -18  Error code  128");
  EXPECT_EQ(rt.screen.row, 6);
  Print(rt, "File size = ", Single{175000.0f}, "x", Whole{65536.0});
  EXPECT_EQ(RowText(rt.screen, 6), "File size =  175000 x 65536");
}

TEST(FixedText, StartsAsZeroBytesThenCutsOrPads) {
  FixedText<6> crc;
  EXPECT_EQ(crc.str(), std::string(6, '\0'));
  crc = "123";
  EXPECT_EQ(crc.str(), "123   ");
  crc = "1234567";
  EXPECT_EQ(crc.str(), "123456");
  crc = "";
  EXPECT_EQ(crc.str(), "      ");
  crc = "ab";  // a shorter value after a longer one leaves nothing of the old one
  EXPECT_EQ(crc.view(), "ab    ");
}

}  // namespace
}  // namespace rt
