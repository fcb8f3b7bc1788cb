/*
 * Drives the mode switch, the drive query and the sector report through a Program wired to a
 * simulated BIOS and an in-memory screen. A test puts a known state into the parameter table, the
 * stored sectors or the Program fields, makes the call, then reads back the table, the BIOS call
 * log, the fields or a screen row. The sector report tests switch Atari mode on first, because the
 * read uses the sector size the table holds at that moment. Each test builds its own Fixture, so
 * saved tables, error counts and screen text do not carry over.
 */
#include "disk/atari_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/command.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "testing/scripted_console.h"
#include "testing/test_bios.h"

namespace varnok {
namespace {

using disk::TestBios;

// Members are constructed in declaration order, so the console and interpreter must stand before
// the runtime, and the runtime and BIOS before the Program built from them.
struct Fixture {
  explicit Fixture(std::vector<uint8_t> drive_types = {1, 2}) : bios(std::move(drive_types)) {
    // AtariModeOn copies this field into table byte 4, so the 18 expected there comes from here.
    p.SecPerTrack = 18;
    p.SectorBytes = 256;
  }
  std::string Row(int row) const { return rt::RowText(runtime.screen, row); }

  rt::ScriptedConsole console;
  rt::RecordingInterpreter interpreter;
  rt::Runtime runtime{console, interpreter};
  TestBios bios;
  Program p{runtime, bios};
};

// A table that differs from the standard one in every byte the mode switch may touch.
disk::ParamTable SystemTable() {
  // Bytes 3, 4, 5 and 7 hold 0x02, 0x0F, 0x1B and 0x54, none of them the Atari value, so a missed
  // patch or restore shows up in a comparison.
  return {0xAF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08};
}

TEST(AtariMode, OnTwiceThenOffRestoresTheSystemTable) {
  Fixture f;
  f.bios.Params() = SystemTable();
  AtariModeOn(f.p, 0, 1);
  // AtariMode is already true, so this call must save into a throwaway area. Saving into ParamSave
  // again would replace the 0x0F of byte 4 with 18, and AtariModeOff would then put the Atari
  // values back.
  AtariModeOn(f.p, 0, 1);  // the start-up after a menu operation
  EXPECT_TRUE(f.p.AtariMode);
  AtariModeOff(f.p, 0, 1);
  EXPECT_FALSE(f.p.AtariMode);
  EXPECT_EQ(f.bios.Params(), SystemTable());
}

TEST(AtariMode, TableHoldsTheAtariValuesWhileOn) {
  Fixture f;
  f.bios.Params() = SystemTable();
  AtariModeOn(f.p, 1, 2);
  disk::ParamTable on = SystemTable();
  on[3] = 1;
  on[4] = 18;
  on[5] = 0x0B;
  on[7] = 0x18;
  EXPECT_EQ(f.bios.Params(), on);
  EXPECT_TRUE(f.p.ParamSaveFilled);
  AtariModeOff(f.p, 1, 2);
  EXPECT_EQ(f.bios.Params(), SystemTable());
  // Both switches hand the same DASD type to the drive and reset it after the table changed.
  std::vector<TestBios::Call> dasd = f.bios.Calls(TestBios::Op::kSetDasd);
  ASSERT_EQ(dasd.size(), 2u);
  for (const TestBios::Call& c : dasd) {
    EXPECT_EQ(c.drive, 1);
    EXPECT_EQ(c.value, 2);
  }
  ASSERT_FALSE(f.bios.log.empty());
  EXPECT_EQ(f.bios.log.back().op, TestBios::Op::kReset);
}

TEST(AtariMode, OffBeforeAnyOnLeavesTheTableAlone) {
  Fixture f;
  f.bios.Params() = SystemTable();
  // ParamSaveFilled is still false, so the switch must skip the restore; copying an unfilled
  // ParamSave would overwrite table bytes 0-9.
  AtariModeOff(f.p, 0, 1);
  EXPECT_EQ(f.bios.Params(), SystemTable());
  EXPECT_FALSE(f.p.ParamSaveFilled);
  EXPECT_FALSE(f.p.AtariMode);
  EXPECT_EQ(f.p.DasdText, "360k (DD) disk in 360k drive.");
  // Switching on afterwards still saves the system's values.
  AtariModeOn(f.p, 0, 1);
  AtariModeOff(f.p, 0, 1);
  EXPECT_EQ(f.bios.Params(), SystemTable());
}

struct DasdCase {
  int16_t dasd_type;
  const char* text;
};

class DasdTextOfTheSwitch : public testing::TestWithParam<DasdCase> {};

TEST_P(DasdTextOfTheSwitch, OnAndOffSetTheText) {
  Fixture f;
  // For -1 the BIOS receives the low byte 0xFF, but the text lookup compares the full 16-bit
  // value, finds no row and falls back to the warning.
  AtariModeOn(f.p, 0, GetParam().dasd_type);
  EXPECT_EQ(f.p.DasdText, GetParam().text);
  // Overwrites the text left by AtariModeOn, so the next check can pass only if AtariModeOff sets
  // it itself.
  f.p.DasdText = "before";
  AtariModeOff(f.p, 0, GetParam().dasd_type);
  EXPECT_EQ(f.p.DasdText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, DasdTextOfTheSwitch,
                         testing::Values(DasdCase{1, "360k (DD) disk in 360k drive."},
                                         DasdCase{2, "360k (DD) disk in 1.2 meg drive."},
                                         DasdCase{0, "Something wrong, suggest exit."},
                                         DasdCase{3, "Something wrong, suggest exit."},
                                         DasdCase{-1, "Something wrong, suggest exit."}));

struct KindCase {
  uint8_t drive_type;
  const char* text;
};

class QueryDriveKindText : public testing::TestWithParam<KindCase> {};

TEST_P(QueryDriveKindText, NamesTheDriveKindWithoutPrinting) {
  Fixture f({GetParam().drive_type});
  QueryDriveKind(f.p, 0);
  EXPECT_EQ(f.p.DriveKind, GetParam().drive_type);
  EXPECT_EQ(f.p.DriveKindText, GetParam().text);
  EXPECT_EQ(f.Row(1), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryDriveKindText,
                         testing::Values(KindCase{0, "Unknown drive type"},
                                         KindCase{1, "360k 5 1/4"}, KindCase{2, "1.2 meg 5 1/4"},
                                         KindCase{3, "720k 3.5"}, KindCase{4, "1.44 meg 3.5"},
                                         KindCase{5, "Unknown drive type"}));

TEST(QueryDriveKind, FailedQueryPrintsItsLineAndGoesOn) {
  Fixture f;
  f.bios.drive_params_status = 0x01;
  // Type 0 has no DASD text, so the marker below must survive although the query carries on after
  // the error.
  f.p.DasdType = 0;
  f.p.DasdText = "as it was";
  QueryDriveKind(f.p, 0);  // no key is waited for: the script is empty
  EXPECT_EQ(f.Row(1), "Error occurred, any key to continue. Suggest exit.");
  EXPECT_EQ(f.runtime.screen.row, 2);
  EXPECT_EQ(f.p.DriveKindText, "Unknown drive type");
  EXPECT_EQ(f.p.DasdText, "as it was");
}

TEST(QueryDriveKind, DasdTextFollowsOnlyTypesOneAndTwo) {
  Fixture f;
  f.p.DasdText = "as it was";
  f.p.DasdType = 0;
  QueryDriveKind(f.p, 1);
  EXPECT_EQ(f.p.DasdText, "as it was");
  f.p.DasdType = 2;
  QueryDriveKind(f.p, 1);
  EXPECT_EQ(f.p.DasdText, "360k (DD) disk in 1.2 meg drive.");
}

TEST(ReadSectorReport, GoodSectorPrintsRowTenOnly) {
  Fixture f;
  AtariModeOn(f.p, 0, 1);
  // The medium holds bytes complemented: 0x5A stored must arrive in SectorBuf as 0xA5.
  f.bios.Stored(0, 3, 7).fill(0x5A);
  f.p.Track = 3;
  f.p.Sector = 7;
  f.p.ErrorCount = 4;
  f.p.DiskStatus = -1;  // left by the error trap: set to 0 before the read
  ReadSectorReport(f.p);
  EXPECT_EQ(f.Row(10), "         Error code =  0  at Track =  3 Sector =  7");
  EXPECT_EQ(f.Row(12), "");
  EXPECT_EQ(f.p.ErrorCount, 4);
  EXPECT_EQ(f.p.DiskStatus, 0);
  EXPECT_EQ(f.p.SectorBuf[0], 0xA5);
  EXPECT_EQ(f.p.Track, 3);  // not advanced here
  EXPECT_EQ(f.p.Sector, 7);
}

TEST(ReadSectorReport, BadSectorAddsRowTwelveAndCountsOnce) {
  Fixture f;
  AtariModeOn(f.p, 0, 1);
  f.bios.FailSector(TestBios::Op::kRead, 0, 3, 7, 0x10);
  f.p.Track = 3;
  f.p.Sector = 7;
  f.p.ErrorCount = 4;
  ReadSectorReport(f.p);
  EXPECT_EQ(f.Row(10), "         Error code =  16  at Track =  3 Sector =  7");
  // The count is raised before the line is printed, so 4 becomes 5 here, and status 0x10 appears
  // in decimal as 16.
  EXPECT_EQ(f.Row(12), "         Last Error # 5   16  at track  3  sector  7");
  EXPECT_EQ(f.p.ErrorCount, 5);
  EXPECT_EQ(f.p.DiskStatus, 0x10);
}

TEST(ReadSectorReport, ShorterLineLeavesTheTailOfTheLongerOne) {
  Fixture f;
  AtariModeOn(f.p, 0, 1);
  f.bios.FailSector(TestBios::Op::kRead, 0, 39, 18, 0x80);
  f.p.Track = 39;
  f.p.Sector = 18;
  ReadSectorReport(f.p);
  EXPECT_EQ(f.Row(10), "         Error code =  128  at Track =  39 Sector =  18");
  f.p.Track = 1;
  f.p.Sector = 2;
  ReadSectorReport(f.p);
  // The second line is 43 characters long from column 10, while the 18 of the first line sits at
  // its 45th and 46th characters, so those digits stay visible after the new sector number.
  EXPECT_EQ(f.Row(10), "         Error code =  0  at Track =  1 Sector =  2  18");
  // A good read does not touch row 12, so the last error stays on screen.
  EXPECT_EQ(f.Row(12), "         Last Error # 1   128  at track  39  sector  18");
  EXPECT_EQ(f.p.ErrorCount, 1);
}

}  // namespace
}  // namespace varnok
