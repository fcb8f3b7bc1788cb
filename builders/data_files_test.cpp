/*
 * Puts data files in the current and data directories, opens them by name and reads the first
 * bytes back, since the contents tell which of several candidates was chosen. The progress-line
 * tests go on to copy records to tracks and read the screen row. Those switch Atari mode off after
 * opening, as the MyDOS writer does before its first track. Where an open is meant to fail, an
 * empty console line is queued beforehand to answer the error trap's prompt.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "runtime/file_channel.h"
#include "testing/test_files.h"

namespace varnok {
namespace {

using DataFileTest = BuilderTest;

// Reads from the current position of file 1, so a second call continues where the first ended.
// Asking for more bytes than the file has still succeeds, with zeros for the rest.
std::vector<uint8_t> FirstBytes(TestProgram& t, std::size_t n) {
  std::vector<uint8_t> bytes(n);
  EXPECT_TRUE(rt::ReadBytes(t.rt, bytes.data(), n));
  return bytes;
}

TEST_F(DataFileTest, FindsTheNameInAnyCaseInTheCurrentDirectory) {
  WriteFile(Here("SP.DAT"), {1, 2, 3});
  ASSERT_TRUE(OpenDataFile(t.p, "sp.dat"));
  EXPECT_EQ(t.p.DiskStatus, 0);
  EXPECT_EQ(t.p.FileSpec, "sp.dat");
  EXPECT_EQ(t.rt.file1.mode, rt::FileChannel::Mode::kBinary);
  // Three bytes are stored and four asked for; the fourth comes back as the zero fill.
  EXPECT_EQ(FirstBytes(t, 4), (std::vector<uint8_t>{1, 2, 3, 0}));
}

// By name order MD1X.DAT would win, as capitals sort before small letters, so reading 2 proves
// that the exact match is taken first. The three names need a file system that tells case apart.
TEST_F(DataFileTest, PrefersTheExactSpelling) {
  WriteFile(Here("MD1X.DAT"), {1});
  WriteFile(Here("md1x.dat"), {2});
  WriteFile(Here("Md1x.dat"), {3});
  ASSERT_TRUE(OpenDataFile(t.p, "md1x.dat"));
  EXPECT_EQ(FirstBytes(t, 1), std::vector<uint8_t>{2});
}

// The directory outranks the spelling: a match in another case here beats the exact name in the
// data directory.
TEST_F(DataFileTest, TheCurrentDirectoryComesBeforeTheDataDirectory) {
  WriteFile(Here("Sp.Dat"), {7});
  WriteFile(InData("sp.dat"), {9});
  ASSERT_TRUE(OpenDataFile(t.p, "sp.dat"));
  EXPECT_EQ(FirstBytes(t, 1), std::vector<uint8_t>{7});
}

TEST_F(DataFileTest, FallsBackToTheDataDirectoryInAnyCase) {
  WriteFile(InData("MD2X.DAT"), {5, 6});
  EXPECT_EQ(FindDataFile(t.p, "md2x.dat"), InData("MD2X.DAT").string());
  ASSERT_TRUE(OpenDataFile(t.p, "md2x.dat"));
  EXPECT_EQ(t.p.FileSpec, "md2x.dat") << "the trap names the file as the operation asks for it";
  EXPECT_EQ(FirstBytes(t, 2), (std::vector<uint8_t>{5, 6}));
}

TEST_F(DataFileTest, EachDataDirectoryIsSearchedInTurn) {
  // The path keeps its ".." because the lookup does not normalize directories; the expected path
  // further down is built from this same value.
  const std::filesystem::path installed = InData("") / ".." / "share";
  std::filesystem::create_directory(installed);
  t.p.DataDirs.push_back(installed.string());
  WriteFile(installed / "Md1x.Dat", {1});
  WriteFile(installed / "sp.dat", {2});
  WriteFile(InData("sp.dat"), {3});
  EXPECT_EQ(FindDataFile(t.p, "md1x.dat"), (installed / "Md1x.Dat").string())
      << "the second directory serves when the first has no such file";
  EXPECT_EQ(FindDataFile(t.p, "sp.dat"), InData("sp.dat").string()) << "the first one wins";
  EXPECT_EQ(FindDataFile(t.p, "md2x.dat"), "md2x.dat") << "none has it";
}

// A relative folder is resolved textually against the program's directory, so /usr/bin with
// ../share/varnok gives /usr/share/varnok, and none of these paths need exist. An absolute folder
// replaces the program's directory altogether, as the last case shows.
TEST(DataDirsOfProgram, BesideTheProgramThenTheInstalledFolderFromItsOwnDirectory) {
  struct Case {
    const char* program;
    const char* installed;
    std::vector<std::string> dirs;
  };
  for (const Case& c : {
           Case{"/usr/bin/varnok", "../share/varnok", {"/usr/bin/data", "/usr/share/varnok"}},
           Case{"/opt/moved/bin/varnok",
                "../share/varnok",
                {"/opt/moved/bin/data", "/opt/moved/share/varnok"}},
           Case{"/home/u/build/shell/varnok",
                "../share/varnok",
                {"/home/u/build/shell/data", "/home/u/build/share/varnok"}},
           Case{"/x/varnok", "/usr/local/share/varnok", {"/x/data", "/usr/local/share/varnok"}},
       }) {
    EXPECT_EQ(DataDirsOfProgram(c.program, c.installed), c.dirs) << c.program;
  }
}

// The lookup does not ask what kind of entry it matched, so the directory is found and the open
// fails with error 75 instead of 53.
TEST_F(DataFileTest, ADirectoryOfTheSameNameIsNoDataFileButIsReported) {
  std::filesystem::create_directory(Here("sp.dat"));
  t.console.AddLine("");
  EXPECT_FALSE(OpenDataFile(t.p, "sp.dat"));
  EXPECT_EQ(t.p.DiskStatus, -1);
  EXPECT_EQ(t.Row(1), "Error # 75");
}

TEST_F(DataFileTest, AMissingFileGoesThroughTheTrapAndIsNotCreated) {
  t.p.DataDirs.clear();
  t.console.AddLine("");
  EXPECT_FALSE(OpenDataFile(t.p, "sp.dat"));
  EXPECT_EQ(t.p.DiskStatus, -1);
  EXPECT_EQ(t.rt.file1.mode, rt::FileChannel::Mode::kClosed);
  EXPECT_EQ(t.Row(1), "Error # 53");
  EXPECT_TRUE(ScreenHas(t, "File sp.dat not found."));
  EXPECT_TRUE(ScreenHas(t, "Need MD1.DAT, MD2.DAT and SP.DAT to write DOS to disk."));
  EXPECT_FALSE(std::filesystem::exists(Here("sp.dat")));
  // The trap took exactly the one line queued for it.
  EXPECT_TRUE(t.console.Empty());
}

TEST_F(DataFileTest, ClosesAFileLeftOpenFirst) {
  WriteFile(Here("other"), {1});
  ASSERT_TRUE(rt::OpenBinary(t.rt, "other"));
  WriteFile(Here("sp.dat"), {4});
  ASSERT_TRUE(OpenDataFile(t.p, "sp.dat"));
  EXPECT_EQ(FirstBytes(t, 1), std::vector<uint8_t>{4});
}

TEST_F(DataFileTest, ProgressLineHasSectorAtColumn29AndLeavesTheCursorOnRow11) {
  WriteFile(Here("sp.dat"), Pattern(atari::kTrackBytes, 1));
  ASSERT_TRUE(OpenDataFile(t.p, "sp.dat"));
  AtariModeOff(t.p, t.p.DriveNum, t.p.DasdType);
  WriteDataTracks(t.p, 0, 0);
  EXPECT_EQ(t.p.DiskStatus, 0);
  const std::string row = t.Row(10);
  EXPECT_EQ(row, std::string(9, ' ') + "Track =  0 " + std::string(8, ' ') +
                     "Sector =  18  Error code  0");
  // Positions in the string count from 0, so 28 is screen column 29.
  EXPECT_EQ(row.find("Sector = "), 28u);
  EXPECT_EQ(t.rt.screen.row, 11);
  EXPECT_EQ(t.rt.screen.col, 1);
  EXPECT_FALSE(t.p.AtariMode) << "off again after every write";
}

TEST_F(DataFileTest, SectorStaysAtColumn29ForTwoDigitTracks) {
  // Two tracks of 18 records; the row checked is the one left by the last sector, 20/18.
  WriteFile(Here("md2x.dat"), Pattern(256 * 36, 1));
  ASSERT_TRUE(OpenDataFile(t.p, "md2x.dat"));
  AtariModeOff(t.p, t.p.DriveNum, t.p.DasdType);
  WriteDataTracks(t.p, 19, 20);
  const std::string row = t.Row(10);
  // The two-digit number takes one more place, so the gap shrinks from 8 spaces to 7: 9 + 12 + 7 =
  // 28.
  EXPECT_EQ(row, std::string(9, ' ') + "Track =  20 " + std::string(7, ' ') +
                     "Sector =  18  Error code  0");
  EXPECT_EQ(row.find("Sector = "), 28u);
}

}  // namespace
}  // namespace varnok
