#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/transfer_test_support.h"
#include "transfer/transfer.h"

namespace varnok {
namespace {

using disk::TestBios;
using testing_support::Bytes;
using testing_support::Field;
using testing_support::RandomBytes;
using testing_support::ReferenceCrc;
using testing_support::StatusLine;
using Positions = std::vector<std::pair<int, int>>;

class ReadFileTest : public testing_support::TransferTest {
 protected:
  // Types the output file name, lets the operation run and presses a key at the end.
  void Read(const std::string& path) {
    t.console.AddLine(path);
    t.console.AddKey("x");
    ReadFileFromAtari(t.p);
  }
  // The summary's four lines from `row` on.
  void ExpectSummary(int row, int errors, int32_t crc, int32_t crc_expected, int32_t count,
                     int32_t count_expected) {
    auto trimmed = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
    EXPECT_EQ(t.Row(row), "There were " + Field(errors) + " errors.");
    EXPECT_EQ(t.Row(row + 1),
              trimmed("crc16 is " + Field(crc) + " and should be " + Field(crc_expected)));
    EXPECT_EQ(t.Row(row + 2),
              trimmed("byte count is " + Field(count) + " and should be " + Field(count_expected)));
    EXPECT_EQ(t.Row(row + 3), "Hit a key to continue.");
  }
};

TEST_F(ReadFileTest, EmptyFile) {
  PutDataDisk({}, 0);
  std::string path = Path("out");
  Read(path);

  EXPECT_EQ(t.Row(1), "Input filespec of output file");
  EXPECT_EQ(t.Row(2), "? " + path);
  EXPECT_EQ(t.Row(5), "         crc16 =  0   # of bytes =  0");
  EXPECT_EQ(t.Row(6), "         Read to track 1 sector # 0");
  ExpectSummary(7, 0, 0, 0, 0, 0);
  EXPECT_EQ(Transfers(TestBios::Op::kRead), (Positions{{0, 10}}));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(FileBytes(path), Bytes{});
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_TRUE(t.console.Empty());
}

TEST_F(ReadFileTest, ThreeBytesAbc) {
  PutDataDisk({'a', 'b', 'c'}, 38712);
  std::string path = Path("abc");
  Read(path);

  EXPECT_EQ(t.Row(5), "         crc16 =  38712   # of bytes =  3");
  EXPECT_EQ(t.Row(6), "         Read to track 1 sector # 0");
  EXPECT_EQ(t.Row(10), StatusLine(1, 1, 0));
  ExpectSummary(11, 0, 38712, 38712, 3, 3);
  EXPECT_EQ(Transfers(TestBios::Op::kRead), (Positions{{0, 10}, {1, 1}}));
  EXPECT_EQ(FileBytes(path), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(t.p.CrcText.str(), "38712 ");
  EXPECT_EQ(t.p.CountText.str(), "3        ");
}

TEST_F(ReadFileTest, ExactlyOneSectorDoesNotReadTheCopyAfterIt) {
  Bytes bytes = RandomBytes(256, 21);
  PutDataDisk(bytes, ReferenceCrc(bytes));
  std::string path = Path("f256");
  Read(path);

  EXPECT_EQ(t.Row(6), "         Read to track 1 sector # 1");
  EXPECT_EQ(Transfers(TestBios::Op::kRead), (Positions{{0, 10}, {1, 1}}));
  EXPECT_EQ(FileBytes(path), bytes);
  ExpectSummary(11, 0, ReferenceCrc(bytes), ReferenceCrc(bytes), 256, 256);
}

TEST_F(ReadFileTest, TwentyThreeSectorsRunOnIntoTrackTwo) {
  Bytes bytes = RandomBytes(23 * 256 + 5, 22);
  PutDataDisk(bytes, ReferenceCrc(bytes));
  std::string path = Path("f23");
  Read(path);

  EXPECT_EQ(t.Row(6), "         Read to track 2 sector # 5");
  Positions reads = Transfers(TestBios::Op::kRead);
  ASSERT_EQ(reads.size(), 25u);
  EXPECT_EQ(reads[18], (std::pair{1, 18}));
  EXPECT_EQ(reads[19], (std::pair{2, 1}));
  EXPECT_EQ(reads[24], (std::pair{2, 6}));  // the remainder's sector
  EXPECT_EQ(t.Row(10), StatusLine(2, 6, 0));
  EXPECT_EQ(FileBytes(path), bytes);
  EXPECT_EQ(t.p.Track, 2);
  EXPECT_EQ(t.p.Sector, 6);  // not advanced after the remainder's sector
  EXPECT_TRUE(AtariModeOnlyAroundEachSector());
  EXPECT_TRUE(Transfers(TestBios::Op::kWrite).empty());
}

TEST_F(ReadFileTest, AHeaderWithNoNumbersGivesAnEmptyFile) {
  SectorBuffer header;
  header.fill('X');
  PutAtariSector(kHeaderTrack, kHeaderSector, header);
  std::string path = Path("none");
  Read(path);

  EXPECT_EQ(t.Row(5), "         crc16 =  0   # of bytes =  0");
  ExpectSummary(7, 0, 0, 0, 0, 0);
  EXPECT_EQ(Transfers(TestBios::Op::kRead), (Positions{{0, 10}}));
  EXPECT_EQ(FileBytes(path), Bytes{});
}

TEST_F(ReadFileTest, AnExistingFileIsEmptiedFirst) {
  std::string path = MakeFile("old", RandomBytes(1000, 23));
  PutDataDisk({'a', 'b', 'c'}, 38712);
  Read(path);
  EXPECT_EQ(FileBytes(path), (Bytes{'a', 'b', 'c'}));
}

struct ReadFailureCase {
  const char* name;
  int size;           // of the file on the disk
  int track, sector;  // the data sector that cannot be read (CRC error, status 10h)
};

class ReadFailureTest : public ReadFileTest,
                        public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, TheBytesStillReachTheFileAndTheCrcShowsTheDamage) {
  const ReadFailureCase& c = GetParam();
  Bytes bytes = RandomBytes(c.size, 24);
  PutDataDisk(bytes, ReferenceCrc(bytes));
  t.bios.FailSector(TestBios::Op::kRead, 0, c.track, c.sector, disk::kCrcError);
  std::string path = Path("damaged");
  Read(path);

  EXPECT_EQ(t.Row(10), StatusLine(c.track, c.sector, 16));
  Bytes got = FileBytes(path);
  ASSERT_EQ(got.size(), bytes.size());
  const int first = ((c.track - 1) * kSectorsPerTrack + c.sector - 1) * kBytesPerSector;
  const int end = std::min<int>(first + kBytesPerSector, c.size);
  // Everything but the failed sector's bytes is the file as written.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + first), Bytes(bytes.begin(), bytes.begin() + first));
  EXPECT_EQ(Bytes(got.begin() + end, got.end()), Bytes(bytes.begin() + end, bytes.end()));
  // The CRC shown is that of the bytes that went into the file, failed sector included.
  ExpectSummary(11, 1, ReferenceCrc(got), ReferenceCrc(bytes), c.size, c.size);
  EXPECT_EQ(t.p.ErrorCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Sectors, ReadFailureTest,
                         ::testing::Values(ReadFailureCase{"LastFullSector", 768, 1, 3},
                                           ReadFailureCase{"RemainderSector", 700, 1, 3}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ReadFileTest, AnUnreadableHeaderEndsTheOperationWithoutAFile) {
  PutDataDisk({'a', 'b', 'c'}, 38712);
  t.bios.FailSector(TestBios::Op::kRead, 0, kHeaderTrack, kHeaderSector, disk::kCrcError);
  t.console.AddKey("x");  // a file name typed here would make the script run dry
  ReadFileFromAtari(t.p);

  EXPECT_EQ(t.Row(1), "There was an error reading the crc16 and byte count.");
  EXPECT_EQ(t.Row(2), "");
  EXPECT_EQ(Transfers(TestBios::Op::kRead).back(), (std::pair{0, 10}));
  EXPECT_FALSE(t.p.AtariMode);
  EXPECT_TRUE(t.console.Empty());
}

// A count no write can have stored is treated as an unreadable header; no file is created.
class ImpossibleCountTest : public ReadFileTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(ImpossibleCountTest, IsTreatedAsAnUnreadableHeader) {
  PutHeader("0", GetParam());
  t.console.AddKey("x");
  ReadFileFromAtari(t.p);

  EXPECT_EQ(t.Row(1), "There was an error reading the crc16 and byte count.");
  EXPECT_EQ(Transfers(TestBios::Op::kRead), (Positions{{0, 10}}));
  EXPECT_FALSE(t.p.AtariMode);
  EXPECT_TRUE(t.console.Empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

INSTANTIATE_TEST_SUITE_P(Counts, ImpossibleCountTest,
                         ::testing::Values("175001", "999999999", "1E9", "-1", "1E999", "-1E999"));

TEST_F(ReadFileTest, TheLargestCountIsRead) {
  Bytes bytes = RandomBytes(kMaxFileBytes, 25);
  PutDataDisk(bytes, ReferenceCrc(bytes));
  std::string path = Path("max");
  Read(path);
  EXPECT_EQ(t.Row(6), "         Read to track 38 sector # 17");
  EXPECT_EQ(Transfers(TestBios::Op::kRead).back(), (std::pair{38, 18}));
  EXPECT_EQ(FileBytes(path), bytes);
}

// The output file cannot be created: the trap reports it once and the operation goes straight
// to its summary, without reading the data.
class OutputFileTest : public ReadFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutputFileTest, CannotBeCreated) {
  PutDataDisk({'a', 'b', 'c'}, 38712);
  std::filesystem::create_directory(Path("adir"));
  std::string name = GetParam();
  std::string typed = name.empty() ? "" : Path(name);
  t.console.AddLine(typed);
  t.console.AddLine("");  // one "Hit ENTER"; a second trap would find the script dry
  t.console.AddKey("x");
  ReadFileFromAtari(t.p);

  EXPECT_EQ(t.Row(3).substr(0, 7), "Error #");
  int hit_enter_rows = 0;
  for (int row = 1; row <= 25; ++row) hit_enter_rows += t.Row(row) == "Hit ENTER";
  EXPECT_EQ(hit_enter_rows, 1);
  EXPECT_EQ(Transfers(TestBios::Op::kRead), (Positions{{0, 10}}));
  ExpectSummary(8, 0, 0, 38712, 0, 3);
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_TRUE(t.console.Empty());
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFileTest, ::testing::Values("", "adir", "nodir/out"),
                         [](const auto& param_info) {
                           std::string n = param_info.param;
                           return n.empty()     ? std::string("Empty")
                                  : n == "adir" ? std::string("Directory")
                                                : std::string("MissingDirectory");
                         });

TEST_F(ReadFileTest, AFullOutputDiskIsReportedOnceAndEndsTheCopy) {
  // Large enough that the file channel hands bytes to the system before the end.
  Bytes bytes = RandomBytes(100000, 26);
  PutDataDisk(bytes, ReferenceCrc(bytes));
  t.console.AddLine("/dev/full");
  t.console.AddLine("");  // one "Hit ENTER"; a second trap would find the script dry
  t.console.AddKey("x");
  ReadFileFromAtari(t.p);

  int hit_enter_rows = 0;
  bool disk_full_shown = false;
  for (int row = 1; row <= 25; ++row) {
    hit_enter_rows += t.Row(row) == "Hit ENTER";
    disk_full_shown |= t.Row(row) == "Error # 61";
  }
  EXPECT_EQ(hit_enter_rows, 1);
  EXPECT_TRUE(disk_full_shown);
  // The copy stopped at the failure: the rest of the disk was not read for nothing.
  EXPECT_LT(Transfers(TestBios::Op::kRead).size(), 1u + 391u);
  // The summary tells the copy is short.
  EXPECT_EQ(t.Row(19), "Hit a key to continue.");
  EXPECT_EQ(t.Row(18).substr(0, 14), "byte count is ");
  EXPECT_EQ(t.Row(18).substr(t.Row(18).size() - 21), "and should be  100000");
  // Nothing reached /dev/full, and the summary says so.
  EXPECT_EQ(t.Row(18), "byte count is  0  and should be  100000");
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_TRUE(t.console.Empty());
}

// A file small enough to stay in the channel's buffer fails only when it is closed: the summary
// must not then claim the whole count.
TEST_F(ReadFileTest, AWriteThatFailsAtTheCloseShowsWhatTheFileHolds) {
  Bytes bytes = RandomBytes(700, 27);
  PutDataDisk(bytes, ReferenceCrc(bytes));
  t.console.AddLine("/dev/full");
  t.console.AddLine("");  // one "Hit ENTER"
  t.console.AddKey("x");
  ReadFileFromAtari(t.p);

  int hit_enter_rows = 0;
  for (int row = 1; row <= 25; ++row) hit_enter_rows += t.Row(row) == "Hit ENTER";
  EXPECT_EQ(hit_enter_rows, 1);
  EXPECT_EQ(t.Row(15), "?");
  EXPECT_EQ(t.Row(18), "byte count is  0  and should be  700");
  EXPECT_EQ(t.Row(19), "Hit a key to continue.");
  EXPECT_TRUE(t.console.Empty());
}

// A regular file that takes only part of the bytes (here a file size limit): the summary shows
// the bytes it really holds, not those handed to it.
TEST_F(ReadFileTest, AnOutputFileThatTakesPartOfTheBytesShowsItsRealSize) {
  Bytes bytes = RandomBytes(100000, 28);
  PutDataDisk(bytes, ReferenceCrc(bytes));
  std::string path = Path("limited");
  t.console.AddLine(path);
  t.console.AddLine("");  // one "Hit ENTER"
  t.console.AddKey("x");

  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 70000;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ReadFileFromAtari(t.p);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  ASSERT_EQ(FileBytes(path).size(), 70000u);
  int hit_enter_rows = 0;
  for (int row = 1; row <= 25; ++row) hit_enter_rows += t.Row(row) == "Hit ENTER";
  EXPECT_EQ(hit_enter_rows, 1);
  bool count_shown = false;
  for (int row = 1; row <= 25; ++row) {
    count_shown |= t.Row(row) == "byte count is  70000  and should be  100000";
  }
  EXPECT_TRUE(count_shown);
  EXPECT_TRUE(t.console.Empty());
}

}  // namespace
}  // namespace varnok
