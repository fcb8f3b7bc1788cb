#include "transfer/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace varnok {
namespace {

struct PlanCase {
  int32_t bytes;
  int32_t full, remainder;  // F and R
  int32_t x, y;             // the position report
  // Where the file's last byte lands (none for the empty file).
  std::optional<DiskPosition> last_byte_sector;
  int last_byte_offset;
  // The sector the writer fills after the full ones (data sector F).
  DiskPosition after_full;
};

class SectorPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SectorPlanTest, PlanReportAndWhereTheLastByteLands) {
  const PlanCase& c = GetParam();
  SectorPlan plan = PlanFor(c.bytes);
  EXPECT_EQ(plan.full_sectors, c.full);
  EXPECT_EQ(plan.remainder, c.remainder);
  PositionReport report = ReportFor(c.bytes);
  EXPECT_EQ(report.x, c.x);
  EXPECT_EQ(report.y, c.y);

  DiskPosition after = DataSectorPosition(plan.full_sectors);
  EXPECT_EQ(after.track, c.after_full.track);
  EXPECT_EQ(after.sector, c.after_full.sector);
  if (c.last_byte_sector) {
    DiskPosition last = DataSectorPosition((c.bytes - 1) / kBytesPerSector);
    EXPECT_EQ(last.track, c.last_byte_sector->track);
    EXPECT_EQ(last.sector, c.last_byte_sector->sector);
    EXPECT_EQ((c.bytes - 1) % kBytesPerSector, c.last_byte_offset);
  }
  // The report's reading of the plan: full sectors fill tracks 1 to X - 1 and Y sectors of X.
  EXPECT_EQ((report.x - 1) * kSectorsPerTrack + report.y, plan.full_sectors);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SectorPlanTest,
    ::testing::Values(PlanCase{0, 0, 0, 1, 0, std::nullopt, 0, {1, 1}},
                      PlanCase{3, 0, 3, 1, 0, DiskPosition{1, 1}, 2, {1, 1}},
                      PlanCase{100, 0, 100, 1, 0, DiskPosition{1, 1}, 99, {1, 1}},
                      PlanCase{256, 1, 0, 1, 1, DiskPosition{1, 1}, 255, {1, 2}},
                      PlanCase{300, 1, 44, 1, 1, DiskPosition{1, 2}, 43, {1, 2}},
                      PlanCase{4608, 18, 0, 2, 0, DiskPosition{1, 18}, 255, {2, 1}},
                      PlanCase{4609, 18, 1, 2, 0, DiskPosition{2, 1}, 0, {2, 1}},
                      PlanCase{174848, 683, 0, 38, 17, DiskPosition{38, 17}, 255, {38, 18}},
                      PlanCase{175000, 683, 152, 38, 17, DiskPosition{38, 18}, 151, {38, 18}}),
    [](const auto& param_info) { return "N" + std::to_string(param_info.param.bytes); });

TEST(DataSectorPosition, RunsThroughEighteenSectorsThenTheNextTrack) {
  EXPECT_EQ(DataSectorPosition(0).track, 1);
  EXPECT_EQ(DataSectorPosition(0).sector, 1);
  EXPECT_EQ(DataSectorPosition(17).track, 1);
  EXPECT_EQ(DataSectorPosition(17).sector, 18);
  EXPECT_EQ(DataSectorPosition(18).track, 2);
  EXPECT_EQ(DataSectorPosition(18).sector, 1);
  // Counted from 1 in track order, data sector k is Atari sector 19 + k.
  for (int32_t k : {0, 1, 17, 18, 100, 683}) {
    DiskPosition at = DataSectorPosition(k);
    EXPECT_EQ(atari::AtariSector(at.track, at.sector), 19 + k) << "k = " << k;
  }
}

std::string First15(const SectorBuffer& b) { return std::string(b.begin(), b.begin() + 15); }

SectorBuffer Encoded(int32_t crc, int32_t count) {
  rt::FixedText<6> crc_text;
  rt::FixedText<9> count_text;
  crc_text = DecimalText(crc);
  count_text = DecimalText(count);
  SectorBuffer b{};
  EncodeHeader(b, crc_text, count_text);
  return b;
}

TEST(HeaderSector, EncodesDigitsBlankFilledThenTheLetterX) {
  EXPECT_EQ(First15(Encoded(38712, 3)), "38712 3        ");
  EXPECT_EQ(First15(Encoded(0, 0)), "0     0        ");
  EXPECT_EQ(First15(Encoded(65535, 175000)), "65535 175000   ");
  SectorBuffer b = Encoded(38712, 3);
  for (int i = kFillField.offset; i < 256; ++i) ASSERT_EQ(b[i], 'X') << "offset " << i;
}

TEST(HeaderSector, FieldsFromTheWriterReadBackWhole) {
  for (auto [crc, count] : {std::pair{38712, 3}, {0, 0}, {65535, 175000}, {1, 256}}) {
    HeaderValues h = ParseHeader(Encoded(crc, count));
    EXPECT_EQ(h.crc, crc);
    EXPECT_EQ(h.count, count);
    EXPECT_EQ(h.crc_text.str(), First15(Encoded(crc, count)).substr(0, 6));
    EXPECT_EQ(h.count_text.str(), First15(Encoded(crc, count)).substr(6, 9));
    EXPECT_TRUE(CountFitsDataDisk(h.count));
    EXPECT_TRUE(h.data_disk);
  }
}

SectorBuffer RawHeader(std::string_view first15, uint8_t rest = 'X') {
  SectorBuffer b;
  b.fill(rest);
  std::memcpy(b.data(), first15.data(), first15.size());
  return b;
}

// A data disk's header, as read and info both take it: each field a number as the layout reads
// it, blanks around it taken, and a count a write can store. The fill is not looked at. A blank
// disk, a foreign one and the near misses are not.
TEST(IsDataDiskHeader, TheFieldsAsTheLayoutReadsThemDecide) {
  struct Case {
    const char* first15;
    uint8_t rest;
    bool data_disk;
  };
  const Case cases[] = {
      {"38712 3        ", 'X', true},  // as a write leaves it
      {"0     0        ", 'X', true},
      {"65535 175000   ", 'X', true},
      {"38712 3        ", 0x00, true},  // the fill is no part of the fields
      {"38712 3        ", 'Y', true},
      {"38712  3       ", 'X', true},  // a blank before the count
      {"38712         3", 'X', true},
      {" 3871 3        ", 'X', true},   // a blank before the CRC
      {"123456175000   ", 'X', true},   // both fields full
      {"999999999999999", 'X', false},  // a count no write can store
      {"38712 175001   ", 'X', false},
      {"\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09", 0x09, false},
      {"               ", ' ', false},  // blank fields: no digits
      {"38712          ", 'X', false},  // a blank count field
      {"      3        ", 'X', false},  // a blank CRC field
      {"XXXXXXXXXXXXXXX", 'X', false},
      {"387X2 3        ", 'X', false},  // a stray character between digits
      {"38712 3X       ", 'X', false},
      {"38712 3 4      ", 'X', false},  // two numbers in a field
      {"38712 3       X", 'X', false},  // something after the blanks
      {"-3871 3        ", 'X', false},
      {"38712 +3       ", 'X', false},
      {"38712 3.5      ", 'X', false},
      {"38712 1E3      ", 'X', false},
      {"38712 3\0      ", 'X', false},
      {"38712\t3        ", 'X', false},  // a tab is no blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first15, 15) + " fill " + std::to_string(c.rest));
    const SectorBuffer sector = RawHeader(std::string_view(c.first15, 15), c.rest);
    EXPECT_EQ(IsDataDiskHeader(sector), c.data_disk);
    EXPECT_EQ(ParseHeader(sector).data_disk, c.data_disk);
  }
}

// A count with blanks before it reads as the number: what read then copies.
TEST(HeaderSector, BlanksBeforeTheFieldsAreTaken) {
  const HeaderValues h = ParseHeader(RawHeader("  387   5000   "));
  EXPECT_EQ(h.crc, 387);
  EXPECT_EQ(h.count, 5000);
}

TEST(HeaderSector, FieldsWithNoNumberReadAsZero) {
  for (uint8_t fill : {uint8_t{'X'}, uint8_t{' '}, uint8_t{0x00}, uint8_t{0xFF}}) {
    SectorBuffer b;
    b.fill(fill);
    HeaderValues h = ParseHeader(b);
    EXPECT_EQ(h.crc, 0) << "fill " << int(fill);
    EXPECT_EQ(h.count, 0) << "fill " << int(fill);
  }
}

struct CrcFieldCase {
  const char* field;  // the six bytes at offset 0
  const char* kept;   // CrcText afterwards
  int32_t crc;
};

class CrcFieldTest : public ::testing::TestWithParam<CrcFieldCase> {};

TEST_P(CrcFieldTest, ReadsUpToTheLastCharacterThatIsNotADigit) {
  const CrcFieldCase& c = GetParam();
  HeaderValues h = ParseHeader(RawHeader(std::string(c.field) + "3        "));
  EXPECT_EQ(h.crc_text.str(), c.kept);
  EXPECT_EQ(h.crc, c.crc);
  EXPECT_EQ(h.count, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CrcFieldTest,
    ::testing::Values(CrcFieldCase{"38712 ", "38712 ", 38712},  // as written
                      CrcFieldCase{"  4711", "4711  ", 4711},   // leading blanks dropped
                      CrcFieldCase{"123X45", "123X  ", 123},    // stray letter cuts the digits
                      CrcFieldCase{"1 2345", "1     ", 1},      // a blank between digits too
                      CrcFieldCase{"12345X", "12345X", 12345},  // trailing letter: whole field
                      CrcFieldCase{"X12345", "X     ", 0},
                      CrcFieldCase{"123456", "123456", 123456},  // no blank left: all digits
                      CrcFieldCase{"999E99", "999E  ", 999},     // the exponent digits go
                      CrcFieldCase{"      ", "      ", 0}));

TEST(HeaderSector, ACrcFieldBeyondThirtyTwoBitsIsHeldToTheRange) {
  HeaderValues h = ParseHeader(RawHeader("9E+99 0        "));
  EXPECT_EQ(h.crc, std::numeric_limits<int32_t>::max());
}

TEST(HeaderSector, CountFieldIsTheNumberItBeginsWithRounded) {
  EXPECT_EQ(ParseHeader(RawHeader("0       300    ")).count, 300);
  EXPECT_EQ(ParseHeader(RawHeader("0     255.6    ")).count, 256);
  EXPECT_EQ(ParseHeader(RawHeader("0     12abc    ")).count, 12);
  EXPECT_EQ(ParseHeader(RawHeader("0     abc      ")).count, 0);
  EXPECT_EQ(ParseHeader(RawHeader("0     999999999")).count, 999999999);
  // Too large for a double: infinite, never 0 (which would read as an empty file).
  EXPECT_EQ(ParseHeader(RawHeader("0     1E999    ")).count, HUGE_VAL);
  EXPECT_EQ(ParseHeader(RawHeader("0     -1E999   ")).count, -HUGE_VAL);
}

TEST(HeaderSector, OnlyCountsAWriteCanStoreFitTheDisk) {
  EXPECT_TRUE(CountFitsDataDisk(0));
  EXPECT_TRUE(CountFitsDataDisk(175000));
  EXPECT_FALSE(CountFitsDataDisk(175001));
  EXPECT_FALSE(CountFitsDataDisk(999999999));
  EXPECT_FALSE(CountFitsDataDisk(-1));
  EXPECT_FALSE(CountFitsDataDisk(HUGE_VAL));
  EXPECT_FALSE(CountFitsDataDisk(-HUGE_VAL));
  EXPECT_FALSE(CountFitsDataDisk(std::nan("")));
}

}  // namespace
}  // namespace varnok
