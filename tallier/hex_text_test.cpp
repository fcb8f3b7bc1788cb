/*
 * Compares the hexadecimal texts with literal strings, chiefly for values with leading zeros,
 * which the fixed-width functions keep and TotalField drops.
 */
#include "tallier/hex_text.h"

#include <gtest/gtest.h>

namespace tallier {
namespace {

TEST(HexText, FullWidthUpperCase) {
  EXPECT_EQ(HexByte(0x0A), "0A");
  EXPECT_EQ(HexWord(0x0A3F), "0A3F");
  EXPECT_EQ(HexWord(0), "0000");
  EXPECT_EQ(HexLong(0x0001A0F3), "0001A0F3");
  EXPECT_EQ(HexLong(0xFEDCBA98), "FEDCBA98");
}

TEST(HexText, TotalFieldDropsOnlyLeadingZerosAndRightAligns) {
  struct Case {
    uint32_t total;
    const char* field;
  };
  // 0x9738 + 0x0A3F is 0xA177, four digits after seven blanks; 0x000100F0 keeps its inner zeros.
  for (const Case& c : {Case{0x9738 + 0x0A3F, "       A177"}, Case{0x0001A0F3, "      1A0F3"},
                        Case{0x000100F0, "      100F0"}, Case{0, "           "},
                        Case{1, "          1"}, Case{0xFFFFFFFF, "   FFFFFFFF"}}) {
    EXPECT_EQ(TotalField(c.total), c.field) << c.total;
    EXPECT_EQ(TotalField(c.total).size(), 11u);
  }
}

}  // namespace
}  // namespace tallier
