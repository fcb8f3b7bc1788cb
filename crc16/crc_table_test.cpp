// The CRC-16 as the transfers compute it: the table each operation builds and the byte update.
#include "crc16/crc_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crc16/crc16.h"
#include "runtime/command.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "testing/reference_crc.h"
#include "testing/scripted_console.h"

namespace {

// Gives each test a table freshly built by BuildCrcTable, so the checks cover the built entries
// and not the constant kCrcTable.
class TransferCrc : public ::testing::Test {
 protected:
  void SetUp() override { crc16::BuildCrcTable(rt_, table_); }

  // Starts from 0 and applies no final XOR, which is why an empty string, or one of zero bytes
  // only, gives 0.
  int32_t Crc(std::string_view bytes) const {
    int32_t crc = 0;
    for (char c : bytes) crc16::CrcUpdate(crc, table_, static_cast<uint8_t>(c));
    return crc;
  }

  rt::ScriptedConsole console_;
  rt::RecordingInterpreter interpreter_;
  // Built from references to the two members above, so they must stay declared before it: members
  // are initialised in declaration order.
  rt::Runtime rt_{console_, interpreter_};
  crc16::CrcTable table_{};
};

using varnok::testing_support::BitwiseCrc;

TEST_F(TransferCrc, TableEntriesOfTheDefinition) {
  EXPECT_EQ(table_[0], 0);
  EXPECT_EQ(table_[1], 0xC0C1);
  EXPECT_EQ(table_[2], 0xC181);
  EXPECT_EQ(table_[3], 0x0140);
  // Bit 7 needs seven plain shifts to reach the low end, so the eighth step does the only XOR and
  // the entry is 0xA001 itself.
  EXPECT_EQ(table_[128], 0xA001);
  EXPECT_EQ(table_[255], 0x4040);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table_[i], crc16::kCrcTable[i]) << "entry " << i;
}

TEST_F(TransferCrc, CatalogueValues) {
  EXPECT_EQ(Crc(""), 0);
  // The explicit length keeps the zero bytes; a view made from the literal alone would end at the
  // first one.
  EXPECT_EQ(Crc(std::string_view("\0\0\0\0\0\0\0", 7)), 0);
  EXPECT_EQ(Crc("A"), 12480);
  EXPECT_EQ(Crc("abc"), 38712);
  EXPECT_EQ(Crc("123456789"), 47933);  // 0xBB3D, the catalogue check value
}

TEST_F(TransferCrc, WorkedExampleByteByByte) {
  int32_t crc = 0;
  crc16::CrcUpdate(crc, table_, 0x61);
  EXPECT_EQ(crc, 59585);
  // The index is 0x62 ^ 0xC1 = 0xA3, from the low byte of 59585 (0xE8C1). The high byte 0xE8 moves
  // down and is XORed with entry 0xA3, 0x7940, giving 0x79A8 = 31144.
  crc16::CrcUpdate(crc, table_, 0x62);
  EXPECT_EQ(crc, 31144);
  crc16::CrcUpdate(crc, table_, 0x63);
  EXPECT_EQ(crc, 38712);
}

TEST_F(TransferCrc, AgreesWithTheBitwiseFormAndTheBlockUpdate) {
  std::mt19937 random(4711);
  // The sizes include a single byte, both neighbours of 256, and 4609, which is 18 * 256 + 1.
  for (std::size_t size : {1u, 255u, 256u, 257u, 4609u}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    int32_t crc = 0;
    for (uint8_t b : bytes) {
      crc16::CrcUpdate(crc, table_, b);
      ASSERT_GE(crc, 0);
      ASSERT_LE(crc, 65535);
    }
    EXPECT_EQ(crc, BitwiseCrc(bytes)) << size << " bytes";
    EXPECT_EQ(crc, crc16::CrcUpdateBlock(bytes.data(), bytes.size(), 0)) << size << " bytes";
  }
}

// Keeps every screen shown, to look at the progress display the final clear wipes away.
class ShowRecorder : public rt::ScriptedConsole {
 public:
  // Stores a copy, since the runtime goes on changing the same screen between calls.
  void Show(const rt::Screen& screen) override { shown.push_back(screen); }
  std::vector<rt::Screen> shown;
};

TEST(BuildCrcTable, ShowsOneDotPerEntryOnAClearedScreen) {
  ShowRecorder console;
  rt::RecordingInterpreter interpreter;
  rt::Runtime rt{console, interpreter};
  rt::Locate(rt.screen, 7, 5);
  // Text away from the dots' rows gives the first clear something to remove; without that clear,
  // row 7 would not read as empty below.
  rt::PrintText(rt.screen, "menu text");
  crc16::CrcTable table{};
  crc16::BuildCrcTable(rt, table);

  // The fullest screen: the 256 dots from row 1, column 1, wrapping at column 80, nothing else.
  std::size_t most = 0;
  const rt::Screen* fullest = nullptr;
  for (const rt::Screen& s : console.shown) {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += rt::RowText(s, row);
    // With >=, the last of equally full screens wins, and even an all-blank first screen sets the
    // pointer.
    if (all.size() >= most) {
      most = all.size();
      fullest = &s;
    }
  }
  ASSERT_NE(fullest, nullptr);
  EXPECT_EQ(rt::RowText(*fullest, 1), std::string(80, '.'));
  EXPECT_EQ(rt::RowText(*fullest, 2), std::string(80, '.'));
  EXPECT_EQ(rt::RowText(*fullest, 3), std::string(80, '.'));
  EXPECT_EQ(rt::RowText(*fullest, 4), std::string(16, '.'));
  for (int row = 5; row <= 25; ++row) EXPECT_EQ(rt::RowText(*fullest, row), "") << row;
  // Each dot comes after its entry: the screens shown grow one dot at a time.
  std::size_t dots_before = 0;
  int steps = 0;
  for (const rt::Screen& s : console.shown) {
    std::size_t dots = 0;
    for (int row = 1; row <= 25; ++row) {
      for (char c : rt::RowText(s, row)) dots += c == '.';
    }
    // Counts only a rise of exactly one dot, so a screen shown twice adds nothing and two dots
    // arriving together are missed, leaving the total short of 256.
    if (dots == dots_before + 1) ++steps;
    // Blank screens leave the last count standing, so the clears do not restart the sequence.
    if (dots > 0) dots_before = dots;
  }
  EXPECT_EQ(steps, 256);
  EXPECT_EQ(table[1], 0xC0C1);
  EXPECT_EQ(table[255], 0x4040);
  // And the screen is cleared again at the end.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rt::RowText(rt.screen, row), "") << row;
}

TEST_F(TransferCrc, BuildingLeavesTheScreenClear) {
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rt::RowText(rt_.screen, row), "") << row;
  // Clearing must also bring the cursor home, not just blank the rows.
  EXPECT_EQ(rt_.screen.row, 1);
  EXPECT_EQ(rt_.screen.col, 1);
}

}  // namespace
