/*
 * Drives the start-up and whole passes with scripted keys and lines on a test BIOS, then checks
 * the screen, the chosen drive and the diskette parameter table. Input must be queued before the
 * call that reads it, in the order it will be asked for. A parameterised suite covers the choice
 * between drive kinds, and separate tests cover missing drives, failing queries, repeated passes
 * and a failed save.
 */
#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_program.h"

namespace varnok {
namespace {

// One set of drives and what StartUp must make of it. In drive_types, 1 is listed as a 360k drive
// and 2 as a 1.2 meg drive; the position in the list is the drive number.
struct DriveChoiceCase {
  const char* name;
  std::vector<uint8_t> drive_types;
  int16_t drive;
  int16_t dasd_type;
  const char* dasd_text;
  std::vector<std::string> rows;  // rows 1.. of the start-up screen
};

class DriveChoice : public testing::TestWithParam<DriveChoiceCase> {};

TEST_P(DriveChoice, ListsDrivesAndChoosesByKind) {
  const DriveChoiceCase& c = GetParam();
  TestProgram t(c.drive_types);
  t.console.AddKey("k");
  StartUp(t.p);
  EXPECT_EQ(t.p.DriveNum, c.drive);
  EXPECT_EQ(t.p.DasdType, c.dasd_type);
  EXPECT_EQ(t.p.DasdText, c.dasd_text);
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_EQ(t.p.KeyText, "k");
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(t.Row(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
  }
  // Nothing may be left over: the single key was used by the final wait.
  EXPECT_TRUE(t.console.Empty());
}

// These lines appear only when the scan has chosen a drive.
const std::vector<std::string> kNotice = {
    "You MUST use Double Density disks, with the hub ring.",
    "HD disks don't have the ring.",
    "Any key to continue.",
};
// Puts the notice after the drive list, so that each case spells out only the lines that differ.
std::vector<std::string> Rows(std::vector<std::string> head, bool notice = true) {
  if (notice) head.insert(head.end(), kNotice.begin(), kNotice.end());
  return head;
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, DriveChoice,
    testing::Values(
        DriveChoiceCase{"two360k",
                        {1, 1},
                        1,
                        1,
                        "360k (DD) disk in 360k drive.",
                        Rows({"You have  2  floppy drives.", "Drive A: is a 360k 5 1/4",
                              "Drive B: is a 360k 5 1/4"})},
        DriveChoiceCase{"highDensityThen360k",
                        {2, 1},
                        1,
                        1,
                        "360k (DD) disk in 360k drive.",
                        Rows({"You have  2  floppy drives.", "Drive A: is a 1.2 meg 5 1/4",
                              "Drive B: is a 360k 5 1/4"})},
        DriveChoiceCase{"360kThenHighDensity",
                        {1, 2},
                        0,
                        1,
                        "360k (DD) disk in 360k drive.",
                        Rows({"You have  2  floppy drives.", "Drive A: is a 360k 5 1/4",
                              "Drive B: is a 1.2 meg 5 1/4"})},
        DriveChoiceCase{"twoHighDensity",
                        {2, 2},
                        0,
                        2,
                        "360k (DD) disk in 1.2 meg drive.",
                        Rows({"You have  2  floppy drives.", "Drive A: is a 1.2 meg 5 1/4",
                              "Drive B: is a 1.2 meg 5 1/4"})},
        DriveChoiceCase{"oneDriveStillPlural",
                        {1},
                        0,
                        1,
                        "360k (DD) disk in 360k drive.",
                        Rows({"You have  1  floppy drives.", "Drive A: is a 360k 5 1/4"})}),
    [](const testing::TestParamInfo<DriveChoiceCase>& param_info) {
      // The name becomes part of the test's name, so it must be unique and hold only letters,
      // digits and underscores.
      return param_info.param.name;
    });

TEST(StartUp, NoFiveInchDriveAsksForADriveNumber) {
  TestProgram t({3, 4});
  t.console.AddLine("1");
  t.console.AddKey("k");
  StartUp(t.p);
  EXPECT_EQ(t.Row(1), "You have  2  floppy drives.");
  EXPECT_EQ(t.Row(2), "Drive A: is a 720k 3.5");
  EXPECT_EQ(t.Row(3), "Drive B: is a 1.44 meg 3.5");
  EXPECT_EQ(t.Row(4), "I can't find a 5 1/4 inch drive for A8 read/writes, suggest exit.");
  EXPECT_EQ(t.Row(5), "Or, you wanna experiment, so enter drive # to use (0=A:)");
  EXPECT_EQ(t.Row(6), "? 1");
  EXPECT_EQ(t.p.DriveNum, 1);
  // Typing a drive number sets DriveNum alone; DasdType keeps the 0 of the reset because no drive
  // fitted.
  EXPECT_EQ(t.p.DasdType, 0);
  EXPECT_EQ(t.p.DasdText, "Something wrong, suggest exit.");
}

TEST(StartUp, NoDrivesShowsCountZeroAndAsks) {
  TestProgram t(std::vector<uint8_t>{});
  t.bios.drive_params_status = 0;  // the query itself succeeds and reports no drives
  t.console.AddLine("0");
  t.console.AddKey("k");
  // With a count of 0 the scan's loop never runs, so the result stays -1 and the question follows
  // directly.
  StartUp(t.p);
  EXPECT_EQ(t.Row(1), "You have  0  floppy drives.");
  EXPECT_EQ(t.Row(2), "I can't find a 5 1/4 inch drive for A8 read/writes, suggest exit.");
  EXPECT_EQ(t.p.DriveNum, 0);
}

TEST(StartUp, FailingQueryAsksForTheDrive) {
  TestProgram t({1});
  t.bios.drive_params_status = 0x01;
  t.console.AddLine("x");  // not a number: asked again
  t.console.AddLine("1");
  t.console.AddKey("k");
  // The failed query skips the scan, so the first row is the request for a drive and no count is
  // shown.
  StartUp(t.p);
  EXPECT_EQ(t.Row(1), "Something went wrong, please enter 5 1/4 drive to use for A8 read/writes");
  EXPECT_EQ(t.Row(2), "Note: 0=A:, 1=B:, etc.");
  EXPECT_EQ(t.Row(3), "? x");
  EXPECT_EQ(t.Row(4), "Redo from start");
  EXPECT_EQ(t.Row(5), "? 1");
  EXPECT_EQ(t.p.DriveNum, 1);
  EXPECT_EQ(t.p.DasdType, 0);
}

TEST(StartUp, ResetsSharedStateButKeepsAtariModeAndSave) {
  TestProgram t({1});
  t.console.AddKey("k");
  StartUp(t.p);
  // Taken while Atari mode is on, to compare with the table after the second start-up.
  const disk::ParamTable patched = t.bios.Params();
  t.p.ErrorCount = 7;
  t.p.FileSpec = "left over";
  t.p.SectorBuf.fill(0x55);
  t.console.AddKey("k");
  StartUp(t.p);  // the mode is switched on a second time
  EXPECT_EQ(t.p.ErrorCount, 0);
  EXPECT_EQ(t.p.FileSpec, "");
  EXPECT_EQ(t.p.SectorBuf[0], 0);
  EXPECT_EQ(t.bios.Params(), patched);
  AtariModeOff(t.p, t.p.DriveNum, t.p.DasdType);
  // A single switch-off must bring back the standard table. That would fail if the second
  // switch-on had saved the patched table as the original.
  EXPECT_EQ(t.bios.Params(), disk::kStandardParamTable);
}

TEST(MainPass, AnOperationLeadsBackThroughTheWholeStartUp) {
  TestProgram t({1});
  t.console.AddKey("k");
  t.console.AddKey("J");
  t.console.AddLine("");
  // J is no menu choice and the empty line answers what follows, so the pass returns instead of
  // ending the program.
  MainPass(t.p);
  EXPECT_TRUE(t.console.Empty());
  t.console.AddKey("k");
  t.console.AddKey("E");
  // E leaves by an exception, which RunMainLoop receives as the program's end.
  EXPECT_THROW(MainPass(t.p), rt::ProgramEnd);
}

TEST(MainPass, TheExitLeavesTheParameterTableAsTheProgramFoundIt) {
  TestProgram t({1});
  // The table differs from the standard one in four bytes, so restoring the standard values
  // instead of the saved ones would be noticed.
  disk::ParamTable before = disk::kStandardParamTable;
  before[0] = 0xAF;  // a BIOS of other values than the usual ones
  before[3] = 0x03;
  before[4] = 0x0F;
  before[9] = 0x0E;
  t.bios.Params() = before;
  t.console.AddKey("k");
  t.console.AddKey("J");
  t.console.AddLine("");
  MainPass(t.p);  // the mode is switched on a second time by the next pass
  t.console.AddKey("k");
  t.console.AddKey("a");  // a toggle that finds no drive B: keeps A:
  t.console.AddKey("E");
  EXPECT_THROW(MainPass(t.p), rt::ProgramEnd);
  EXPECT_FALSE(t.p.AtariMode);
  EXPECT_EQ(t.bios.Params(), before);
}

TEST(MainPass, AnImageThatCannotBeSavedIsReportedThroughTheTrap) {
  TestProgram t({1});
  t.bios.save_problem = "The image disk.imd was not saved: No space left on device.";
  t.console.AddKey("k");
  t.console.AddKey("J");
  t.console.AddLine("");  // no such choice
  t.console.AddLine("");  // the trap's Hit ENTER
  MainPass(t.p);
  EXPECT_TRUE(t.console.Empty());
  bool shown = false;
  // The whole screen is searched, since the row depends on what the menu printed before.
  for (int r = 1; r <= 25; ++r) shown = shown || t.Row(r) == t.bios.save_problem;
  EXPECT_TRUE(shown);
  // The value -1 comes from the trap, so it shows that the problem was raised as an error and not
  // just printed.
  EXPECT_EQ(t.p.DiskStatus, -1);
}

}  // namespace
}  // namespace varnok
