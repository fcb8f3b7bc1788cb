/*
 * Runs the sector verify against a scripted console and a simulated disk BIOS, then checks which
 * sectors were read, what each screen row shows and where the error count ends. Bad sectors,
 * answers and keys must all be queued before the call, because VerifyDataDisk does not return
 * until its final key wait is over. Keys are timed in empty polls, and the verify polls once per
 * sector, so a delay also names the sector after which a key arrives.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bios/atari_geometry.h"
#include "diskops/diskops.h"
#include "testing/scripted_console.h"
#include "testing/test_program.h"

namespace varnok {
namespace {

using disk::TestBios;

// Spelled out with 39 instead of built from the geometry constant, so a wrong last track in the
// prompt would show up here.
const char kPrompt[] = "Input track to begin with (0 to 39 normally).";

// Pads so that the text begins in 1-based column `col`: At(10, ...) puts nine blanks in front.
// `col` must be at least 1.
std::string At(int col, const std::string& text) { return std::string(col - 1, ' ') + text; }

// The sectors the verify read, in order (one entry per sector, retries folded).
std::vector<std::pair<int, int>> SectorsRead(const TestBios& bios) {
  std::vector<std::pair<int, int>> sectors;
  for (const auto& call : bios.Calls(TestBios::Op::kRead)) {
    std::pair<int, int> position{call.cylinder, call.sector};
    // Only neighbouring repeats are folded. Going back to an earlier sector would add a second
    // entry, so a wrong order still shows.
    if (sectors.empty() || sectors.back() != position) sectors.push_back(position);
  }
  return sectors;
}

// Counts rows equal to the whole text, so a row that merely contains it does not count.
int RowsWith(const TestProgram& t, const std::string& text) {
  int n = 0;
  for (int row = 1; row <= 25; ++row) n += t.Row(row) == text;
  return n;
}

// Runs the verify with the given answers and a final key that comes only after `sector_polls`
// empty polls, that is once every sector has been polled after.
void RunVerify(TestProgram& t, const std::vector<std::string>& answers, int sector_polls) {
  for (const auto& answer : answers) t.console.AddLine(answer);
  // With too small a count a sector poll would swallow this key, and the key wait would find the
  // script empty.
  t.console.AddKey("k", sector_polls);
  VerifyDataDisk(t.p);
}

struct StartCase {
  std::string answer;
  int start;  // -1: refused, asked again
};

class VerifyStartTrack : public ::testing::TestWithParam<StartCase> {};

TEST_P(VerifyStartTrack, AnswerLeadsToItsStartTrack) {
  const StartCase& c = GetParam();
  TestProgram t;
  t.StartAsMenuDoes();
  std::vector<std::string> answers{c.answer};
  if (c.start < 0) answers.push_back("39");  // the second answer that is taken
  const int start = c.start < 0 ? 39 : c.start;
  // One empty poll per sector left to read: start 39 gives 18, start 16 gives 24 * 18 = 432.
  RunVerify(t, answers, (atari::kTracks - start) * atari::kSectorsPerTrack);

  EXPECT_EQ(RowsWith(t, kPrompt), c.start < 0 ? 2 : 1);
  const auto sectors = SectorsRead(t.bios);
  ASSERT_EQ(sectors.size(),
            static_cast<size_t>((atari::kTracks - start) * atari::kSectorsPerTrack));
  EXPECT_EQ(sectors.front(), std::make_pair(start, 1));
  EXPECT_EQ(sectors.back(), std::make_pair(39, 18));
  EXPECT_TRUE(t.console.Empty());
}

// Halves round to the even number, so 0.5 gives 0 while 1.5 and 2.5 both give 2. The range is
// checked after rounding: 39.6 becomes 40 and is refused, -0.4 becomes a zero and is taken.
INSTANTIATE_TEST_SUITE_P(Answers, VerifyStartTrack,
                         ::testing::Values(StartCase{"", 0}, StartCase{"39", 39},
                                           StartCase{"-1", -1}, StartCase{"40", -1},
                                           StartCase{"39.6", -1}, StartCase{"39.4", 39},
                                           StartCase{"0.5", 0}, StartCase{"1.5", 2},
                                           StartCase{"abc", 0}, StartCase{"2.5", 2},
                                           StartCase{"&H10", 16}, StartCase{"1E9", -1},
                                           StartCase{"-0.4", 0}, StartCase{"12abc", 12}));

TEST(VerifyDataDisk, RefusedAnswersRepeatThePromptDownTheScreen) {
  TestProgram t;
  t.StartAsMenuDoes();
  RunVerify(t, {"-1", "40", "39"}, 18);
  EXPECT_EQ(t.Row(1), kPrompt);
  EXPECT_EQ(t.Row(2), "? -1");
  EXPECT_EQ(t.Row(3), kPrompt);
  EXPECT_EQ(t.Row(4), "? 40");
  EXPECT_EQ(t.Row(5), kPrompt);
  EXPECT_EQ(t.Row(6), "? 39");
}

TEST(VerifyDataDisk, GoodDiskReadsAll720SectorsInOrder) {
  TestProgram t;
  t.StartAsMenuDoes();
  RunVerify(t, {""}, atari::kSectors);

  EXPECT_EQ(t.bios.Calls(TestBios::Op::kRead).size(), 720u) << "one read per sector, no retry";
  const auto sectors = SectorsRead(t.bios);
  ASSERT_EQ(sectors.size(), 720u);
  // Sector numbers count from 1 and `i` from 0, hence i + 1.
  for (int i = 0; i < atari::kSectors; ++i) {
    const atari::TrackSector at = atari::TrackSectorOf(i + 1);
    ASSERT_EQ(sectors[i], std::make_pair(at.track, at.sector)) << "read number " << i;
  }
  for (const auto& call : t.bios.Calls(TestBios::Op::kRead)) {
    ASSERT_EQ(call.params[disk::kSectorSizeCode], 1) << "read with Atari mode on";
  }
  // Reports overwrite one another on this row, so only the last sector's is left. A number prints
  // with a blank on each side, which doubles the blanks next to it.
  EXPECT_EQ(t.Row(10), At(10, "Error code =  0  at Track =  39 Sector =  18"));
  EXPECT_EQ(t.Row(11), "");
  EXPECT_EQ(t.Row(12), "");
  EXPECT_EQ(t.Row(14), At(10, "There were  0  errors."));
  EXPECT_EQ(t.Row(15), "Hit a key to continue.");
  EXPECT_EQ(t.p.ErrorCount, 0);
  EXPECT_TRUE(t.p.AtariMode) << "the verify never switches the mode";
}

TEST(VerifyDataDisk, BadTrackStopsAfterTheEleventhFailure) {
  TestProgram t;
  t.StartAsMenuDoes();
  // The whole track is bad, so the stop at sector 11 comes from the error limit and not from
  // running out of bad sectors.
  for (int sector = 1; sector <= 18; ++sector) {
    t.bios.FailSector(TestBios::Op::kRead, 0, 3, sector, disk::kCrcError);
  }
  // Track 2 in full plus 11 sectors of track 3. The eleventh failure is still followed by a poll,
  // so it counts too.
  RunVerify(t, {"2"}, 18 + 11);

  const auto sectors = SectorsRead(t.bios);
  ASSERT_EQ(sectors.size(), 18u + 11u);
  EXPECT_EQ(sectors.back(), std::make_pair(3, 11));
  EXPECT_EQ(t.p.ErrorCount, 11);
  EXPECT_EQ(t.Row(12), At(10, "Last Error # 11   16  at track  3  sector  11"));
  EXPECT_EQ(t.Row(13), "Too many errors.");
  EXPECT_EQ(t.Row(14), At(10, "There were  11  errors."));
  EXPECT_EQ(t.Row(15), "Hit a key to continue.");
  EXPECT_EQ(RowsWith(t, "ESCAPE"), 0);
}

// The other side of the limit: 10 > 10 is false, so the remaining 8 sectors of the track are read
// as well.
TEST(VerifyDataDisk, TenFailuresDoNotStopIt) {
  TestProgram t;
  t.StartAsMenuDoes();
  for (int sector = 1; sector <= 10; ++sector) {
    t.bios.FailSector(TestBios::Op::kRead, 0, 39, sector, disk::kCrcError);
  }
  RunVerify(t, {"39"}, 18);
  EXPECT_EQ(SectorsRead(t.bios).size(), 18u);
  EXPECT_EQ(t.Row(14), At(10, "There were  10  errors."));
  EXPECT_EQ(RowsWith(t, "Too many errors."), 0);
}

// Sector is already 18 here, so only moving Track to the last one keeps track 5 from being read.
TEST(VerifyDataDisk, EscOnTheLastSectorOfATrackEndsAfterThatSector) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.bios.FailSector(TestBios::Op::kRead, 0, 4, 5, disk::kSectorNotFound);
  t.console.AddLine("4");
  t.console.AddKey(rt::kEscKey, 17);  // seen by the poll after sector 18 of track 4
  t.console.AddKey("k");
  VerifyDataDisk(t.p);

  const auto sectors = SectorsRead(t.bios);
  ASSERT_EQ(sectors.size(), 18u);
  EXPECT_EQ(sectors.back(), std::make_pair(4, 18));
  // The last read was good, so the line lands at the start of row 11.
  EXPECT_EQ(t.Row(11), "ESCAPE");
  EXPECT_EQ(t.Row(14), At(10, "There were  1  errors."));
  EXPECT_EQ(t.p.ErrorCount, 1);
  EXPECT_TRUE(t.console.Empty());
}

TEST(VerifyDataDisk, EleventhFailureAndEscOnTheSameSectorPrintBothLines) {
  TestProgram t;
  t.StartAsMenuDoes();
  for (int sector = 1; sector <= 11; ++sector) {
    t.bios.FailSector(TestBios::Op::kRead, 0, 0, sector, disk::kCrcError);
  }
  t.console.AddLine("");
  // Ten empty polls, then ESC at the eleventh, right after the failure that passes the limit. The
  // note is printed before the poll, which puts it one row above "ESCAPE".
  t.console.AddKey(rt::kEscKey, 10);
  t.console.AddKey("k");
  VerifyDataDisk(t.p);

  EXPECT_EQ(SectorsRead(t.bios).size(), 11u);
  EXPECT_EQ(t.Row(13), "Too many errors.");
  // "ESCAPE" on row 14; the summary is printed over the same row from column 10.
  EXPECT_EQ(t.Row(14), "ESCAPE   There were  11  errors.");
}

TEST(VerifyDataDisk, AKeyPressedDuringTheVerifyIsSwallowed) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddLine("39");
  // Five empty polls, "x" at the sixth, then twelve more make up the 18 sectors, leaving "k" for
  // the key wait.
  t.console.AddKey("x", 5);
  t.console.AddKey("k", 12);
  VerifyDataDisk(t.p);
  EXPECT_EQ(SectorsRead(t.bios).size(), 18u) << "a key other than ESC does not stop it";
  EXPECT_TRUE(t.console.Empty()) << "the key wait took the second key";
  EXPECT_EQ(RowsWith(t, "ESCAPE"), 0);
}

TEST(VerifyDataDisk, AKeyPressedDuringTheVerifyDoesNotSatisfyTheKeyWait) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddLine("39");
  t.console.AddKey("x", 17);  // at the very last sector poll
  // "x" went to the eighteenth poll, so the key wait has nothing left and throws. The prompt on
  // row 15 shows that the run got that far.
  EXPECT_THROW(VerifyDataDisk(t.p), rt::ScriptDry);
  EXPECT_EQ(t.Row(15), "Hit a key to continue.");
}

}  // namespace
}  // namespace varnok
