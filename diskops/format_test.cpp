/*
 * Runs the menu's format operation against a fake BIOS with scripted keys, then checks the
 * recorded BIOS calls, the screen and the shared state. The key must be scripted before
 * FormatDataDisk is called, since the operation asks for it at once. Where the status lines
 * matter, a recorder hooked into the BIOS picks them up between format calls, and Finish adds the
 * last one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/bios_disk.h"
#include "diskops/diskops.h"
#include "runtime/screen.h"
#include "testing/test_program.h"

namespace varnok {
namespace {

using disk::TestBios;

const char kQuestion[] = "Format drive A are you sure? (y or any other key aborts)";

// A status line as the screen row shows it (the trailing blank of the last number trimmed).
std::string TrackLine(int track, int status) {
  // A number field has a blank on both sides, so track 39 with status 0 gives "Track  39  Error
  // code =  0" once the last blank is gone.
  std::string line =
      "Track " + rt::IntegerField(track) + " Error code = " + rt::IntegerField(status);
  line.pop_back();
  return line;
}

// Collects the 40 status lines as they are printed: at each format call the line above the
// cursor is the previous track's line; the last one is read from the screen at the end.
struct LineRecorder {
  // The hook keeps a pointer to this recorder, so the recorder must stay in place and alive while
  // the BIOS is used. It takes over the BIOS's fail hook but returns 0, so it adds no failure of
  // its own.
  explicit LineRecorder(TestProgram& t) : t_(t) {
    t.bios.fail = [this](const TestBios::Call& call) -> uint8_t {
      // At the first format call no status line has been printed yet; the row above the cursor
      // still holds the question.
      if (call.op == TestBios::Op::kFormat && !first_) {
        lines.push_back(rt::RowText(t_.rt.screen, t_.rt.screen.row - 1));
      }
      if (call.op == TestBios::Op::kFormat) first_ = false;
      return 0;
    };
  }
  // No format call follows track 39, so the hook sees 39 lines and this adds the fortieth. Call it
  // once, before anything else is printed.
  void Finish() { lines.push_back(rt::RowText(t_.rt.screen, t_.rt.screen.row - 1)); }
  std::vector<std::string> lines;

 private:
  TestProgram& t_;
  bool first_ = true;
};

class FormatNotConfirmed : public ::testing::TestWithParam<std::string> {};

TEST_P(FormatNotConfirmed, ReturnsWithoutTouchingTheDisk) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddKey(GetParam());
  FormatDataDisk(t.p, 0);
  EXPECT_TRUE(t.bios.Calls(TestBios::Op::kFormat).empty());
  EXPECT_TRUE(t.bios.Calls(TestBios::Op::kWrite).empty());
  // The operation prints an empty line first, which puts the question on row 2.
  EXPECT_EQ(t.Row(1), "");
  EXPECT_EQ(t.Row(2), kQuestion);
  EXPECT_EQ(t.Row(3), "");
  // The one key was taken and no other was waited for.
  EXPECT_TRUE(t.console.Empty());
}

// The extended key begins with a NUL, so its length is given; a plain literal would end there and
// become an empty string.
INSTANTIATE_TEST_SUITE_P(Keys, FormatNotConfirmed,
                         ::testing::Values("n", "N", "\r", "\x1b", " ", "1",
                                           std::string("\0\x15", 2) /* extended Alt-Y */));

class FormatConfirmed : public ::testing::TestWithParam<std::string> {};

TEST_P(FormatConfirmed, FormatsTheFortyTracksInOrderWithALineEach) {
  TestProgram t;
  t.StartAsMenuDoes();
  LineRecorder recorder(t);
  t.console.AddKey(GetParam());
  FormatDataDisk(t.p, 0);
  recorder.Finish();

  const auto formats = t.bios.Calls(TestBios::Op::kFormat);
  ASSERT_EQ(formats.size(), 40u);
  for (int track = 0; track < 40; ++track) {
    EXPECT_EQ(formats[track].cylinder, track);
    EXPECT_EQ(formats[track].head, 0);
    EXPECT_EQ(formats[track].count, 18);
    // The table as it stood during the call, not after it: size code 1 means sectors of 256 bytes.
    EXPECT_EQ(formats[track].params[disk::kSectorSizeCode], 1) << "Atari mode on, track " << track;
  }
  ASSERT_EQ(recorder.lines.size(), 40u);
  for (int track = 0; track < 40; ++track) EXPECT_EQ(recorder.lines[track], TrackLine(track, 0));
  // The loop counter is the shared Track itself, so it ends one past the last track.
  EXPECT_EQ(t.p.Track, 40);
  // No summary and no key wait: the last line is the last thing printed.
  EXPECT_EQ(t.rt.screen.col, 1);
  EXPECT_EQ(t.Row(t.rt.screen.row), "");
  EXPECT_TRUE(t.console.Empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, FormatConfirmed, ::testing::Values("y", "Y"));

// The drive comes from the argument, and no call may reach drive 0.
TEST(FormatDataDisk, FormatsTheDriveItIsGiven) {
  TestProgram t({1, 2});
  t.StartAsMenuDoes(1, 2);
  t.console.AddKey("y");
  FormatDataDisk(t.p, 1);
  EXPECT_EQ(t.bios.Calls(TestBios::Op::kFormat).size(), 40u);
  for (const auto& call : t.bios.Calls(TestBios::Op::kFormat)) EXPECT_EQ(call.drive, 1);
}

TEST(FormatDataDisk, QuestionNamesDriveB) {
  TestProgram t({1, 1});
  t.StartAsMenuDoes(1, 1);
  t.console.AddKey("n");
  FormatDataDisk(t.p, 1);
  EXPECT_EQ(t.Row(2), "Format drive B are you sure? (y or any other key aborts)");
}

// The menu's hooks leave give_up empty, so a write-protected disk does not end the loop early.
TEST(FormatDataDisk, WriteProtectedDiskShowsTheSameCodeOnEveryLine) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.bios.WriteProtect(0);
  LineRecorder recorder(t);
  t.console.AddKey("y");
  FormatDataDisk(t.p, 0);
  recorder.Finish();

  ASSERT_EQ(t.bios.Calls(TestBios::Op::kFormat).size(), 40u) << "every track is attempted";
  ASSERT_EQ(recorder.lines.size(), 40u);
  for (int track = 0; track < 40; ++track) {
    EXPECT_EQ(recorder.lines[track], TrackLine(track, disk::kWriteProtected));
  }
  EXPECT_EQ(t.p.Track, 40);
}

// DiskStatus is cleared before each track; without that, track 8 could show the failure of track
// 7.
TEST(FormatDataDisk, AFailedTrackDoesNotCarryOver) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.bios.FailSector(TestBios::Op::kFormat, 0, 7, 0, disk::kSeekFailure);
  LineRecorder recorder(t);
  t.console.AddKey("Y");
  FormatDataDisk(t.p, 0);
  recorder.Finish();

  ASSERT_EQ(recorder.lines.size(), 40u);
  EXPECT_EQ(recorder.lines[6], TrackLine(6, 0));
  EXPECT_EQ(recorder.lines[7], TrackLine(7, disk::kSeekFailure));
  EXPECT_EQ(recorder.lines[8], TrackLine(8, 0));
  EXPECT_EQ(recorder.lines[39], TrackLine(39, 0));
  // One attempt per track: no retry of the failed one.
  EXPECT_EQ(t.bios.Calls(TestBios::Op::kFormat).size(), 40u);
  // The status left behind describes track 39 only, so a failure on an earlier track can be seen
  // just in its printed line.
  EXPECT_EQ(t.p.DiskStatus, 0) << "the status of the last track";
}

TEST(FormatDataDisk, AFormattedSectorReadsAsTheComplementOfTheFillByte) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.bios.Stored(0, 5, 7).fill(0x55);  // old contents the format must replace
  // Taken from the table before the format, so the test follows whatever fill byte is set there.
  const uint8_t fill = t.bios.Params()[disk::kFormatFill];
  t.console.AddKey("y");
  FormatDataDisk(t.p, 0);

  int16_t status = 0;
  SectorBuffer buffer{};
  // The format leaves the table in Atari geometry, so the sector can be read directly. ReadSector
  // gives the Atari's view, hence the complement of the fill.
  ReadSector(t.bios, status, 0, 5, 7, buffer);
  ASSERT_EQ(status, 0);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, static_cast<uint8_t>(~fill));
}

}  // namespace
}  // namespace varnok
