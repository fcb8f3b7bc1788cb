/*
 * Runs the whole MyDOS operation against a test BIOS and checks three results: the order of sector
 * writes, the contents of the tracks and the screen rows. Each test supplies the data files and
 * queues one console line per expected prompt, the closing ENTER and one more for an error trap,
 * before it starts the operation. Failures are placed before, within and between the two stages to
 * show how far the writing gets. Atari mode has to be on again at the end even after a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builders/builders.h"
#include "runtime/file_channel.h"
#include "testing/test_files.h"

namespace varnok {
namespace {

using disk::TestBios;
using MyDosTest = BuilderTest;

const char kStage1[] = "Writing boot, DUP, DOS and ATXFER.BAS";
const char kStage2[] = "Writing vtoc and directory";
const char kFailure[] = "This operation was NOT a success.";

// The row as it reads after a sector. A number field carries a space on both sides; the last one
// is cut because the row is compared without trailing blanks. Padding to 28 characters starts
// "Sector" at column 29 whether the track has one digit or two.
std::string ProgressLine(int track, int sector, int status) {
  std::string line = std::string(9, ' ') + "Track = " + rt::IntegerField(track);
  line.resize(28, ' ');
  return line + "Sector = " + rt::IntegerField(sector) + " Error code " +
         rt::IntegerField(status).substr(0, rt::IntegerField(status).size() - 1);
}

// Lists the write calls in the order made, failed ones included, so the last entry can be the
// sector that ended the run.
std::vector<std::pair<int, int>> SectorsWritten(const TestBios& bios) {
  std::vector<std::pair<int, int>> sectors;
  for (const auto& call : bios.Calls(TestBios::Op::kWrite)) {
    sectors.emplace_back(call.cylinder, call.sector);
  }
  return sectors;
}

std::vector<std::pair<int, int>> Tracks(int first, int last) {
  std::vector<std::pair<int, int>> sectors;
  for (int track = first; track <= last; ++track) {
    for (int sector = 1; sector <= 18; ++sector) sectors.emplace_back(track, sector);
  }
  return sectors;
}

// Records fill the sectors in order, 18 to a track: with first = 19, record 19 belongs at track
// 20, sector 2. An ASSERT leaves just this helper, and the calling test carries on.
void ExpectTracksHold(TestProgram& t, int first, const std::vector<uint8_t>& file, int records) {
  for (int r = 0; r < records; ++r) {
    ASSERT_EQ(AtariView(t.bios, first + r / 18, r % 18 + 1), Record(file, r)) << "record " << r;
  }
}

void ExpectTracksUntouched(TestProgram& t, int first, int last) {
  for (int track = first; track <= last; ++track) {
    for (int sector = 1; sector <= 18; ++sector) {
      ASSERT_TRUE(Untouched(t.bios, track, sector)) << track << "/" << sector;
    }
  }
}

TEST_F(MyDosTest, BothStagesWriteTheirTracksAndTheRowsShowIt) {
  // The sizes fill the stages exactly: 6 tracks of 18 sectors are 108 records of 256 bytes, 27648
  // in all, and 2 tracks are 36 records, 9216.
  const auto md1 = Pattern(27648, 11);
  const auto md2 = Pattern(9216, 12);
  WriteFile(Here("md1x.dat"), md1);
  WriteFile(Here("md2x.dat"), md2);
  t.console.AddLine("");
  WriteMyDos(t.p);

  auto expected = Tracks(0, 5);
  const auto second = Tracks(19, 20);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(SectorsWritten(t.bios), expected);
  ExpectTracksHold(t, 0, md1, 108);
  ExpectTracksHold(t, 19, md2, 36);
  ExpectTracksUntouched(t, 6, 18);
  ExpectTracksUntouched(t, 21, 39);
  EXPECT_TRUE(ModeOffBetweenWrites(t.bios));

  EXPECT_EQ(t.Row(1), kStage1);
  for (int row = 2; row <= 9; ++row) EXPECT_EQ(t.Row(row), "") << "row " << row;
  // Every progress line goes to row 10 and leaves the cursor on row 11, which is where the second
  // stage's note lands. That stage's own progress returns the cursor to row 11, and the empty line
  // printed before the verdict steps over the note without erasing it, so the verdict is on row
  // 12.
  EXPECT_EQ(t.Row(10), ProgressLine(20, 18, 0));
  EXPECT_EQ(t.Row(11), kStage2);
  EXPECT_EQ(t.Row(12), "SUCCESSFUL");
  EXPECT_EQ(t.Row(13), "<ENTER> to continue.");
  EXPECT_EQ(t.Row(14), "?");
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_EQ(t.rt.file1.mode, rt::FileChannel::Mode::kClosed);
  EXPECT_TRUE(t.console.Empty());
}

TEST_F(MyDosTest, OnlyTheFirstFilePresentWritesTheFirstStageOnly) {
  const auto md1 = Pattern(27648, 11);
  WriteFile(Here("md1x.dat"), md1);
  t.console.AddLine("");  // the trap's "Hit ENTER"
  t.console.AddLine("");
  WriteMyDos(t.p);

  EXPECT_EQ(SectorsWritten(t.bios), Tracks(0, 5));
  ExpectTracksHold(t, 0, md1, 108);
  ExpectTracksUntouched(t, 6, 39);
  EXPECT_EQ(t.Row(10), ProgressLine(5, 18, 0));
  EXPECT_EQ(t.Row(11), kStage2);
  // No sector of the second stage was written, so the cursor stayed below the note and the trap's
  // text begins on row 12.
  EXPECT_EQ(t.Row(12), "Error # 53");
  EXPECT_TRUE(ScreenHas(t, "File md2x.dat not found."));
  EXPECT_TRUE(ScreenHas(t, kFailure));
  EXPECT_FALSE(ScreenHas(t, "SUCCESSFUL"));
  EXPECT_TRUE(t.p.AtariMode);

  // With the second file supplied, H writes both stages from the start again.
  const auto md2 = Pattern(9216, 12);
  // Stored in capitals, so the rerun also depends on the lookup ignoring case.
  WriteFile(Here("MD2X.DAT"), md2);
  // The write list checked below covers one run, so the log has to be empty again from here.
  t.StartAsMenuDoes();
  t.console.AddLine("");
  WriteMyDos(t.p);
  auto expected = Tracks(0, 5);
  const auto second = Tracks(19, 20);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(SectorsWritten(t.bios), expected);
  ExpectTracksHold(t, 19, md2, 36);
  EXPECT_EQ(t.Row(12), "SUCCESSFUL");
}

TEST_F(MyDosTest, TheFirstFileMissingWritesNothing) {
  WriteFile(Here("md2x.dat"), Pattern(9216, 12));
  // One line answers the trap and the other the closing prompt.
  t.console.AddLine("");
  t.console.AddLine("");
  WriteMyDos(t.p);

  EXPECT_TRUE(t.bios.Calls(TestBios::Op::kWrite).empty());
  EXPECT_EQ(t.Row(1), "Error # 53");
  EXPECT_EQ(t.Row(4), "File md1x.dat not found.");
  // The note is printed after the file has been opened, so a missing first file leaves no trace of
  // the stage.
  EXPECT_FALSE(ScreenHas(t, kStage1));
  // The trap's lines, ENTER's line, the empty line, then the failure text.
  EXPECT_EQ(t.Row(7), "?");
  EXPECT_EQ(t.Row(8), "");
  EXPECT_EQ(t.Row(9), kFailure);
  EXPECT_EQ(t.Row(10), "<ENTER> to continue.");
  EXPECT_TRUE(t.p.AtariMode);
}

TEST_F(MyDosTest, AWriteProtectedDiskStopsAtTheFirstSectorAndSkipsTheSecondStage) {
  WriteFile(Here("md1x.dat"), Pattern(27648, 11));
  WriteFile(Here("md2x.dat"), Pattern(9216, 12));
  t.bios.WriteProtect(0);
  t.console.AddLine("");
  WriteMyDos(t.p);

  // Allows for the same sector being tried more than once; what matters is that no other sector
  // follows.
  for (const auto& sector : SectorsWritten(t.bios)) EXPECT_EQ(sector, std::make_pair(0, 1));
  EXPECT_EQ(t.Row(1), kStage1);
  EXPECT_EQ(t.Row(10), ProgressLine(0, 1, disk::kWriteProtected));
  EXPECT_FALSE(ScreenHas(t, kStage2));
  EXPECT_EQ(t.p.FileSpec, "md1x.dat") << "the second file was never opened";
  EXPECT_EQ(t.Row(12), kFailure);
}

TEST_F(MyDosTest, AFailureInTheSecondStageKeepsWhatWasWritten) {
  const auto md2 = Pattern(9216, 12);
  WriteFile(Here("md1x.dat"), Pattern(27648, 11));
  WriteFile(Here("md2x.dat"), md2);
  t.bios.FailSector(TestBios::Op::kWrite, 0, 19, 4, disk::kSectorNotFound);
  t.console.AddLine("");
  WriteMyDos(t.p);

  EXPECT_EQ(SectorsWritten(t.bios).back(), std::make_pair(19, 4));
  // Sector 4 takes record 3, so records 0 to 2 are on the disk and nothing from the failed sector
  // onwards is.
  ExpectTracksHold(t, 19, md2, 3);
  EXPECT_TRUE(Untouched(t.bios, 19, 4));
  EXPECT_TRUE(Untouched(t.bios, 19, 18));
  ExpectTracksUntouched(t, 20, 20);
  EXPECT_EQ(t.Row(10), ProgressLine(19, 4, disk::kSectorNotFound));
  EXPECT_EQ(t.Row(12), kFailure);
}

TEST_F(MyDosTest, ShortFilesAreFilledUpWithZeroBytes) {
  // 1000 bytes are three full records and 232 bytes of a fourth; the remaining sectors of the
  // stage get zeros. A short file does not shorten the run: 108 + 36 = 144 sectors are written.
  WriteFile(Here("md1x.dat"), Pattern(1000, 11));
  WriteFile(Here("md2x.dat"), Pattern(10, 12));
  t.console.AddLine("");
  WriteMyDos(t.p);
  EXPECT_EQ(SectorsWritten(t.bios).size(), 144u);
  EXPECT_EQ(AtariView(t.bios, 5, 18), SectorBuffer{});
  EXPECT_EQ(AtariView(t.bios, 19, 1), Record(Pattern(10, 12), 0));
  EXPECT_EQ(AtariView(t.bios, 20, 18), SectorBuffer{});
  EXPECT_EQ(t.Row(12), "SUCCESSFUL");
}

}  // namespace
}  // namespace varnok
