/*
 * Runs the SpartaDOS writer against an emulated drive and a scripted console, then checks the
 * stored sectors, the log of BIOS calls and the screen rows. Answers to the prompts are queued
 * before WriteSpartaDos is called, because it takes them from that queue as it runs. Record r of
 * sp.dat belongs at track r / 18, sector r % 18 + 1, so 108 records of 256 bytes fill tracks 0 to
 * 5. The failure cases also check that the operation ends with its message and with Atari mode on
 * again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "builders/builders.h"
#include "runtime/file_channel.h"
#include "testing/test_files.h"

namespace varnok {
namespace {

using disk::TestBios;
using SpartaDosTest = BuilderTest;

const char kFailure[] = "NOT A SUCCESSFUL WRITE";
// The status row a complete copy leaves behind. A one-digit track is followed by eight spaces: 9 +
// 11 + 8 puts "Sector" at offset 28.
const std::string kLastLine =
    std::string(9, ' ') + "Track =  5 " + std::string(8, ' ') + "Sector =  18  Error code  0";

// Lists write calls in log order and keeps repeats, so retries of one sector show up as equal
// pairs.
std::vector<std::pair<int, int>> SectorsWritten(const TestBios& bios) {
  std::vector<std::pair<int, int>> sectors;
  for (const auto& call : bios.Calls(TestBios::Op::kWrite)) {
    sectors.emplace_back(call.cylinder, call.sector);
  }
  return sectors;
}

// Checks that tracks 0 to 5 hold the file's first 108 records, in the Atari's view.
void ExpectSystemArea(TestProgram& t, const std::vector<uint8_t>& file) {
  // The last record, 107, gives 107 / 18 = 5 and 107 % 18 + 1 = 18. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  for (int r = 0; r < 108; ++r) {
    ASSERT_EQ(AtariView(t.bios, r / 18, r % 18 + 1), Record(file, r)) << "record " << r;
  }
}

void ExpectRestUntouched(TestProgram& t) {
  for (int track = 6; track < 40; ++track) {
    for (int sector = 1; sector <= 18; ++sector) {
      ASSERT_TRUE(Untouched(t.bios, track, sector)) << track << "/" << sector;
    }
  }
}

TEST_F(SpartaDosTest, WritesTheFirst108RecordsToTracks0To5) {
  // 27648 is 108 * 256, exactly the bytes the copy needs.
  const auto file = Pattern(27648, 3);
  WriteFile(Here("sp.dat"), file);
  // Answers the closing "<ENTER> to continue." prompt, whose "?" is checked on row 13.
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  const auto sectors = SectorsWritten(t.bios);
  ASSERT_EQ(sectors.size(), 108u);
  for (int r = 0; r < 108; ++r) ASSERT_EQ(sectors[r], std::make_pair(r / 18, r % 18 + 1));
  ExpectSystemArea(t, file);
  ExpectRestUntouched(t);
  EXPECT_TRUE(ModeOffBetweenWrites(t.bios));

  EXPECT_EQ(t.Row(10), kLastLine);
  EXPECT_EQ(t.Row(10).find("Sector = "), 28u);
  EXPECT_EQ(t.Row(11), "SUCCESSFUL");
  EXPECT_EQ(t.Row(12), "<ENTER> to continue.");
  EXPECT_EQ(t.Row(13), "?");
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_EQ(t.rt.file1.mode, rt::FileChannel::Mode::kClosed);
  // An empty queue shows that the operation asked for no fewer inputs than were scripted.
  EXPECT_TRUE(t.console.Empty());
}

TEST_F(SpartaDosTest, ALongerFileGivesTheSameSectorsFromItsFirst27648Bytes) {
  auto file = Pattern(27648, 3);
  auto longer = file;
  longer.insert(longer.end(), 5000, 0xA5);
  // The name is in capitals while the code asks for "sp.dat", so this test also needs the file
  // lookup to ignore case.
  WriteFile(Here("SP.DAT"), longer);
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  EXPECT_EQ(SectorsWritten(t.bios).size(), 108u);
  ExpectSystemArea(t, file);
  ExpectRestUntouched(t);
  EXPECT_EQ(t.Row(11), "SUCCESSFUL");
}

TEST_F(SpartaDosTest, AShortFileIsFilledUpWithZeroBytes) {
  // 300 bytes are one full record and 44 bytes of the second. The copy still has to write all 108
  // sectors, with records 2 to 107 entirely zero.
  const auto file = Pattern(300, 3);
  WriteFile(Here("sp.dat"), file);
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  EXPECT_EQ(SectorsWritten(t.bios).size(), 108u);
  SectorBuffer first{}, second{};
  std::copy(file.begin(), file.begin() + 256, first.begin());
  std::copy(file.begin() + 256, file.end(), second.begin());  // then 212 zero bytes
  EXPECT_EQ(AtariView(t.bios, 0, 1), first);
  EXPECT_EQ(AtariView(t.bios, 0, 2), second);
  for (int r = 2; r < 108; ++r) {
    ASSERT_EQ(AtariView(t.bios, r / 18, r % 18 + 1), SectorBuffer{}) << "record " << r;
  }
  ExpectRestUntouched(t);
  EXPECT_EQ(t.Row(10), kLastLine);
  EXPECT_EQ(t.Row(11), "SUCCESSFUL");
}

TEST_F(SpartaDosTest, TheDataDirectoryServesWhenTheCurrentOneHasNoFile) {
  const auto file = Pattern(27648, 8);
  WriteFile(InData("sp.dat"), file);
  t.console.AddLine("");
  WriteSpartaDos(t.p);
  ExpectSystemArea(t, file);
  EXPECT_EQ(t.Row(11), "SUCCESSFUL");
}

TEST_F(SpartaDosTest, AMissingDataFileWritesNothing) {
  t.console.AddLine("");  // the trap's "Hit ENTER"
  // Answers the closing prompt, which appears after a failure as well.
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  EXPECT_TRUE(t.bios.Calls(TestBios::Op::kWrite).empty());
  EXPECT_EQ(t.Row(1), "Error # 53");
  EXPECT_EQ(t.Row(4), "File sp.dat not found.");
  EXPECT_EQ(t.Row(5), "Need MD1.DAT, MD2.DAT and SP.DAT to write DOS to disk.");
  EXPECT_EQ(t.Row(6), "Hit ENTER");
  EXPECT_EQ(t.Row(8), kFailure);
  EXPECT_EQ(t.Row(9), "<ENTER> to continue.");
  EXPECT_TRUE(t.p.AtariMode) << "back in Atari mode after the trap switched it off";
  EXPECT_TRUE(t.console.Empty());
}

TEST_F(SpartaDosTest, AWriteProtectedDiskStopsAtTheFirstSector) {
  WriteFile(Here("sp.dat"), Pattern(27648, 3));
  t.bios.WriteProtect(0);
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  const auto sectors = SectorsWritten(t.bios);
  // Without this check an empty log would pass the loop below without comparing anything.
  ASSERT_FALSE(sectors.empty());
  for (const auto& sector : sectors) EXPECT_EQ(sector, std::make_pair(0, 1)) << "only its retries";
  EXPECT_EQ(t.Row(10), std::string(9, ' ') + "Track =  0 " + std::string(8, ' ') +
                           "Sector =  1  Error code  3");
  EXPECT_EQ(t.Row(11), kFailure);
  EXPECT_EQ(t.p.DiskStatus, disk::kWriteProtected);
  EXPECT_TRUE(t.p.AtariMode);
}

TEST_F(SpartaDosTest, AFailedSectorStopsTheCopyAndKeepsWhatWasWritten) {
  const auto file = Pattern(27648, 3);
  WriteFile(Here("sp.dat"), file);
  // The fault is in the verify, so the write to track 2 sector 7 is still logged and is the last
  // one.
  t.bios.FailSector(TestBios::Op::kVerify, 0, 2, 7, disk::kCrcError);
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  EXPECT_EQ(SectorsWritten(t.bios).back(), std::make_pair(2, 7));
  // The bound is 42: tracks 0 and 1 plus sectors 1 to 6 of track 2. Record 42 is the failing
  // sector itself, and its contents are left unchecked.
  for (int r = 0; r < 2 * 18 + 6; ++r) {
    ASSERT_EQ(AtariView(t.bios, r / 18, r % 18 + 1), Record(file, r)) << "record " << r;
  }
  EXPECT_TRUE(Untouched(t.bios, 2, 8));
  EXPECT_TRUE(Untouched(t.bios, 5, 18));
  EXPECT_EQ(t.Row(10), std::string(9, ' ') + "Track =  2 " + std::string(8, ' ') +
                           "Sector =  7  Error code  16");
  EXPECT_EQ(t.Row(11), kFailure);
}

TEST_F(SpartaDosTest, ARecordThatCannotBeReadStopsTheCopyWithOneReport) {
  // A data file whose reads fail with an I/O error once it is open.
  std::filesystem::create_symlink("/proc/self/mem", Here("sp.dat"));
  t.console.AddLine("");  // the trap's "Hit ENTER", once
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  // A record is read before its sector is written, so a failure on the first one leaves the disk
  // alone.
  EXPECT_TRUE(t.bios.Calls(TestBios::Op::kWrite).empty());
  EXPECT_EQ(RowsStartingWith(t, "Error #"), 1);
  EXPECT_EQ(t.Row(1), "Error # 57");
  EXPECT_TRUE(ScreenHas(t, kFailure));
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_TRUE(t.console.Empty());
}

TEST_F(SpartaDosTest, RunningTwiceWritesFromTheStartOfTheFileAgain) {
  const auto file = Pattern(27648, 3);
  WriteFile(Here("sp.dat"), file);
  t.console.AddLine("");
  WriteSpartaDos(t.p);
  t.StartAsMenuDoes();
  // Spoils the first sector, so that the check at the end passes only if the second run writes
  // record 0 again.
  t.bios.Stored(0, 0, 1).fill(0x00);
  t.console.AddLine("");
  WriteSpartaDos(t.p);

  const auto sectors = SectorsWritten(t.bios);
  // 108 and not 216: the log holds the second run alone.
  ASSERT_EQ(sectors.size(), 108u);
  EXPECT_EQ(sectors.front(), std::make_pair(0, 1));
  ExpectSystemArea(t, file);
}

}  // namespace
}  // namespace varnok
