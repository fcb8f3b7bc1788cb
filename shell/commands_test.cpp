#include "shell/commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "shell/command_line.h"
#include "testing/command_test_support.h"
#include "testing/test_bios.h"

namespace varnok {
namespace {

using disk::TestBios;

using Outcome = testing_support::CommandOutcome;

// A command run over the test BIOS, with files in a directory of the test's own.
class CommandTest : public testing_support::CommandTest {
 protected:
  // The directory passed here is where the commands look for their data files after the current
  // directory, so sparta and mydos find a sp.dat or md1x.dat that a test made with WriteFile.
  Outcome Run(TestBios& bios, const std::vector<std::string>& args) const {
    return RunOn(bios, args, {dir_.string()});
  }
};

// The bad sector costs one error, not the rest of the file. 5000 bytes are 19 full sectors of 256
// and a remainder of 136, and the read goes on past data sector 2, so it still reports all 5000
// bytes while exiting with failure.
TEST_F(CommandTest, AFailedSectorIsNamedAndCountedAndTheExitIsOne) {
  TestBios bios;
  WriteFile("in.bin", 5000);
  // The read below needs a file on the simulated disk, so a failed write ends the test here
  // instead of showing up as a confusing read error.
  ASSERT_EQ(Run(bios, {"write", Path("in.bin")}).status, kExitGood);
  // Data sector 2 is track 1, sector 3: Atari sector 21.
  bios.FailSector(TestBios::Op::kRead, 0, 1, 3, disk::kCrcError);
  const Outcome read = Run(bios, {"read", Path("out.bin")});
  EXPECT_EQ(read.status, kExitFailed);
  EXPECT_NE(read.err.find("varnok: track 1 sector 3 (Atari sector 21): read failed, BIOS status "
                          "10h CRC error\n"),
            std::string::npos)
      << read.err;
  EXPECT_NE(read.out.find("errors 1\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("bytes 5000\n"), std::string::npos) << read.out;
}

// read and image put their file in place of an old one only when all of it is good: after a
// failed sector the old file is as it was, and what was read is beside it under a name of its
// own; a new name is not made. A good run replaces the file and leaves nothing beside it.
TEST_F(CommandTest, AnOutputWithAFailedSectorLeavesTheOldFileAndKeepsWhatWasRead) {
  WriteFile("in.bin", 5000);
  struct Case {
    std::vector<std::string> args;
    const char* partial;
    std::uintmax_t size;  // of what was read
  };
  const std::vector<Case> cases = {
      {{"read", Path("old.bin")}, "old.partial.bin", 5000},
      {{"image", Path("old.bin")}, "old.partial.bin", atari::kXfdBytes},
      {{"image", Path("old.atr")}, "old.partial.atr", atari::kXfdBytes + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TestBios bios;
    ASSERT_EQ(Run(bios, {"write", Path("in.bin")}).status, kExitGood);
    const std::filesystem::path old = c.args[1];
    WriteFile(old.filename().string(), 100);
    bios.FailSector(TestBios::Op::kRead, 0, 1, 3, disk::kCrcError);
    const Outcome failed = Run(bios, c.args);
    EXPECT_EQ(failed.status, kExitFailed);
    const std::string kept =
        "varnok: " + c.args[1] + " is as it was; " + Path(c.partial) + " holds what was read\n";
    ASSERT_GE(failed.err.size(), kept.size()) << failed.err;
    EXPECT_EQ(failed.err.substr(failed.err.size() - kept.size()), kept);
    EXPECT_EQ(std::filesystem::file_size(old), 100u);
    EXPECT_EQ(std::filesystem::file_size(Path(c.partial)), c.size);
    std::filesystem::remove(Path(c.partial));
    // A name where there was none is not made.
    std::filesystem::remove(old);
    EXPECT_EQ(Run(bios, c.args).status, kExitFailed);
    EXPECT_FALSE(std::filesystem::exists(old));
    std::filesystem::remove(Path(c.partial));
    // Good, it replaces the file.
    WriteFile(old.filename().string(), 100);
    TestBios good;
    ASSERT_EQ(Run(good, {"write", Path("in.bin")}).status, kExitGood);
    const Outcome replaced = Run(good, c.args);
    EXPECT_EQ(replaced.status, kExitGood) << replaced.err;
    EXPECT_EQ(std::filesystem::file_size(old), c.size);
    std::filesystem::remove(old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1)
        << "in.bin alone";
  }
}

// Write protection would fail every later sector too, so each command must give up after one
// message. The cases cover commands that start at different places and the two that format.
TEST_F(CommandTest, AWriteProtectedDiskStopsAtTheFirstFailureWithOneLine) {
  WriteFile("in300.bin", 300);  // one full sector, then the remainder's
  WriteFile("in100.bin", 100);  // the remainder's sector alone, then the header
  WriteFile("image.xfd", atari::kXfdBytes);
  // 27648 bytes are 108 sectors of 256, or six tracks of 18.
  WriteFile("sp.dat", 27648);
  // The Atari number is track * 18 + sector: track 1 sector 1 gives 19, and track 0 sector 1 gives
  // 1.
  const std::string sector_19 =
      "varnok: track 1 sector 1 (Atari sector 19): write failed, BIOS status 03h write protected\n";
  const std::string sector_1 =
      "varnok: track 0 sector 1 (Atari sector 1): write failed, BIOS status 03h write protected\n";
  const std::string track_0 = "varnok: track 0: format failed, BIOS status 03h write protected\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string out_tail;  // the last result lines
  };
  // write starts with its data on track 1, hence sector 19, while restore and sparta start at the
  // first sector of the disk. With --format, restore fails on track 0 before it tries a sector, so
  // its messages name the track and then say that the image was not written.
  const std::vector<Case> cases = {
      {{"write", Path("in300.bin")}, sector_19, "errors 1\n"},
      {{"write", Path("in100.bin")}, sector_19, "errors 1\n"},
      {{"restore", Path("image.xfd")}, sector_1, "sectors 0\nerrors 1\n"},
      {{"format"}, track_0, "errors 1\n"},
      {{"restore", Path("image.xfd"), "--format"},
       track_0 + "varnok: the disk could not be formatted; no sector of the image was written\n",
       "errors 1\n"},
      {{"sparta"}, sector_1, "sectors 0\nerrors 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    TestBios bios;
    bios.WriteProtect(0);
    // The option goes in front of the command, which the parser accepts by handing it on to the
    // command.
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = Run(bios, args);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.err, c.err);
    // Without this check a shorter output would make the unsigned subtraction below wrap round,
    // and substr would throw instead of giving a readable failure.
    ASSERT_GE(outcome.out.size(), c.out_tail.size()) << outcome.out;
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - c.out_tail.size()), c.out_tail)
        << outcome.out;
    // Only the first sector (or track) was tried, with the BIOS module's own attempts.
    std::vector<TestBios::Call> tried = bios.Calls(TestBios::Op::kWrite);
    // A case may fail in a write or in a format, so both kinds of call are gathered and judged
    // alike.
    for (const TestBios::Call& call : bios.Calls(TestBios::Op::kFormat)) tried.push_back(call);
    // The loop below compares with front(), which must not be called on an empty vector.
    ASSERT_FALSE(tried.empty());
    // Addresses are compared rather than calls counted, because one failing sector may be tried
    // several times.
    for (const TestBios::Call& call : tried) {
      EXPECT_EQ(call.cylinder, tried.front().cylinder);
      EXPECT_EQ(call.sector, tried.front().sector);
    }
  }
}

// Status 04h concerns one sector, unlike write protection, so whether to go on is up to each
// command. The "sectors" line must count only what was really written: restore tries 720 and loses
// one, giving 719; sparta tries 58 and stops, and SystemAreaResult prints 58 - 1 = 57.
TEST_F(CommandTest, SectorsCountsTheSectorsWrittenAndOtherFailuresGoOn) {
  WriteFile("image.xfd", atari::kXfdBytes);
  WriteFile("in.bin", 5000);
  // All the data files must exist, since DataFilesFound would otherwise end the command before its
  // first write and the fault on track 3 would not be reached.
  for (const char* name : {"sp.dat", "md1x.dat", "md2x.dat"}) WriteFile(name, 27648);
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the result lines from "sectors" on
  };
  // Track 3 sector 4 (Atari sector 58) refuses writes with 04h: restore goes on past it, the
  // system areas stop there after 57 good sectors, write goes on to its header.
  const std::vector<Case> cases = {
      {{"restore", Path("image.xfd")}, "sectors 719\nerrors 1\n"},
      {{"sparta"}, "sectors 57\nerrors 1\n"},
      {{"mydos"}, "sectors 57\nerrors 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TestBios bios;
    // Track 3 sector 4 is 3 * 18 + 4 = 58, the number in the expected message.
    bios.FailSector(TestBios::Op::kWrite, 0, 3, 4, disk::kSectorNotFound);
    const Outcome outcome = Run(bios, c.args);
    EXPECT_EQ(outcome.status, kExitFailed);
    // Any lines before the counts are cut off. If there is no "sectors " at all, find returns npos
    // and substr throws, which also fails the test.
    EXPECT_EQ(outcome.out.substr(outcome.out.find("sectors ")), c.out);
    EXPECT_EQ(outcome.err,
              "varnok: track 3 sector 4 (Atari sector 58): write failed, BIOS status 04h sector "
              "not found\n");
  }
  // write is checked apart from the table because the point here is the order of its calls: a bad
  // data sector must not keep it from writing the header.
  TestBios bios;
  bios.FailSector(TestBios::Op::kWrite, 0, 1, 2, disk::kSectorNotFound);
  const Outcome write = Run(bios, {"write", Path("in.bin")});
  EXPECT_EQ(write.status, kExitFailed);
  // 9 is the length of "errors 1\n".
  EXPECT_EQ(write.out.substr(write.out.size() - 9), "errors 1\n");
  // 5000 bytes take 20 data sectors, which end at track 2 sector 2, so a last write to sector 10
  // cannot be data.
  EXPECT_EQ(bios.Calls(TestBios::Op::kWrite).back().sector, 10) << "the header comes last";
}

// A drive that is not ready (80h: no disk, another program's, or an image replaced meanwhile)
// ends every command before its next sector, since every later one would fail the same way:
// exit 1, no result lines, and no transfer past the sector (or track) that failed.
TEST_F(CommandTest, ADriveNotReadyStopsTheCommandBeforeItsNextSector) {
  WriteFile("in.bin", 20000);  // data sectors up to track 5
  WriteFile("image.xfd", atari::kXfdBytes);
  WriteFile("sp.dat", 27648);
  struct Case {
    std::vector<std::string> args;
    const char* failed;      // what the failed sector's line says failed
    std::string what_stays;  // the end of the stop's line
  };
  const std::vector<Case> cases = {
      {{"verify"}, "read", "the disk is only read"},
      {{"image", Path("out.xfd")}, "read", Path("out.xfd") + " was not made"},
      {{"read", Path("out.bin")}, "read", Path("out.bin") + " was not made"},
      // --force: no reads of what the disk holds before the writes.
      {{"write", "--force", Path("in.bin")}, "write", "the header sector is as it was"},
      {{"restore", Path("image.xfd")}, "write", "the sectors after it are as they were"},
      {{"sparta", "--force"}, "write", "the system area is written only in part"},
      {{"format"}, "format", "the tracks after it are as they were"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TestBios bios;
    if (c.args[0] == "read") {
      ASSERT_EQ(Run(bios, {"write", Path("in.bin")}).status, kExitGood);
      bios.log.clear();
    }
    bios.fail = [](const TestBios::Call& call) -> uint8_t {
      const bool format = call.op == TestBios::Op::kFormat;
      const bool transfer = call.op == TestBios::Op::kRead || call.op == TestBios::Op::kWrite ||
                            call.op == TestBios::Op::kVerify;
      return call.cylinder == 3 && (format || (transfer && call.sector == 4)) ? disk::kTimeout : 0;
    };
    const Outcome outcome = Run(bios, c.args);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.out, "");
    // A stopped output leaves nothing beside the PC files the test made.
    EXPECT_FALSE(std::filesystem::exists(Path("out.xfd")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              3);  // in.bin, image.xfd, sp.dat
    const std::string failed_line =
        c.args[0] == "format"
            ? "varnok: track 3: format failed, BIOS status 80h timeout (no disk)\n"
            : std::string("varnok: track 3 sector 4 (Atari sector 58): ") + c.failed +
                  " failed, BIOS status 80h timeout (no disk)\n";
    EXPECT_EQ(outcome.err.rfind(failed_line, 0), 0u) << outcome.err;
    const std::string stop_line = ": drive A: is not ready (80h); " + c.what_stays + "\n";
    EXPECT_EQ(outcome.err.rfind("varnok: stopped after "), failed_line.size()) << outcome.err;
    ASSERT_GE(outcome.err.size(), stop_line.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - stop_line.size()), stop_line);
    for (const TestBios::Call& call : bios.log) {
      if (call.op == TestBios::Op::kReset || call.op == TestBios::Op::kDriveParams ||
          call.op == TestBios::Op::kSetDasd) {
        continue;
      }
      const bool past = call.op == TestBios::Op::kFormat
                            ? call.cylinder > 3
                            : call.cylinder > 3 || (call.cylinder == 3 && call.sector > 4) ||
                                  (call.cylinder == 0 && call.sector == 10 &&
                                   c.args[0] == "write");  // the header, written last
      EXPECT_FALSE(past) << "a transfer at track " << int(call.cylinder) << " sector "
                         << int(call.sector);
    }
  }
}

TEST_F(CommandTest, ThePlainMessageOfARunTimeErrorNamesTheFile) {
  TestBios bios;
  // The two runs tell a missing file in an existing directory from a missing directory; the
  // wording differs, and both must include the path as it was given.
  const Outcome missing = Run(bios, {"write", Path("missing.bin")});
  EXPECT_EQ(missing.status, kExitFailed);
  EXPECT_EQ(missing.err, "varnok: cannot open " + Path("missing.bin") + ": File not found\n");
  EXPECT_EQ(missing.out, "");
  const Outcome no_dir = Run(bios, {"image", Path("nodir/disk.atr")});
  EXPECT_EQ(no_dir.status, kExitFailed);
  EXPECT_EQ(no_dir.err, "varnok: cannot open " + Path("nodir/disk.atr") + ": Path not found\n");
  // image has to open its output before it reads the disk. Both runs share this BIOS, so the empty
  // log covers the failed write as well.
  EXPECT_TRUE(bios.Calls(TestBios::Op::kRead).empty()) << "no sector is read for no file";
}

// A data file found nowhere is named with every place it was looked for, before anything of
// the area is written: mydos misses md2x.dat before it writes md1x.dat's tracks.
TEST_F(CommandTest, AMissingDataFileIsNamedWithWhereItWasLookedForAndNothingIsWritten) {
  struct Case {
    const char* command;
    std::vector<const char*> present;
    const char* missing;
  };
  // The files are checked in the order the command lists them and the first one missing is
  // reported, so mydos with no files names md1x.dat alone. The current directory is searched too,
  // so the tests must not run in a directory that holds these files.
  const std::vector<Case> cases = {
      {"sparta", {}, "sp.dat"},
      {"mydos", {}, "md1x.dat"},
      {"mydos", {"md1x.dat"}, "md2x.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.missing);
    for (const char* name : c.present) WriteFile(name, 27648);
    TestBios bios;
    const Outcome outcome = Run(bios, {c.command});
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.err, "varnok: " + std::string(c.missing) +
                               " not found; looked in the current directory, then " +
                               dir_.string() + " (any case)\n");
    // Both counts still appear, as zeros: DataFilesFound returns false, the && skips the write,
    // and SystemAreaResult then prints counters that nothing has raised.
    EXPECT_EQ(outcome.out, "sectors 0\nerrors 0\n");
    EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
    // All the cases share one directory, so a file left behind would count as present in any case
    // added later.
    for (const char* name : c.present) std::filesystem::remove(Path(name));
  }
}

// image and read never write a drive's own image, under any name, and say so as restore does.
TEST_F(CommandTest, AnOutputThatIsADrivesOwnImageIsRefusedWithOneLine) {
  WriteFile("a.xfd", atari::kXfdBytes);
  WriteFile("b.xfd", atari::kXfdBytes);
  WriteFile("in.bin", 300);
  // The link gives drive B's image a second name, and the "." in the other paths does the same for
  // drive A's. Comparing path texts would miss both; the outputs must be recognised as the same
  // file.
  std::filesystem::create_symlink(Path("b.xfd"), Path("link.xfd"));
  const std::vector<std::string> drives = {
      "--drive", "A=" + Path("a.xfd"), "--drive", "B=" + Path("b.xfd"), "--use", "A"};
  struct Case {
    const char* command;
    std::string output;
    char drive;
  };
  const std::vector<Case> cases = {
      {"image", (dir_ / "." / "a.xfd").string(), 'A'},
      {"image", Path("link.xfd"), 'B'},
      {"read", (dir_ / "." / "a.xfd").string(), 'A'},
      {"read", Path("link.xfd"), 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.output);
    // Two drives are needed so that both A and B can be bound to image files.
    TestBios bios({1, 1});
    std::vector<std::string> args = drives;
    args.insert(args.end(), {"write", Path("in.bin")});
    // This puts a file on drive A, so that the read cases have something to read and are refused
    // because of their output alone.
    ASSERT_EQ(Run(bios, args).status, kExitGood);
    args = drives;
    args.insert(args.end(), {c.command, c.output});
    const Outcome outcome = Run(bios, args);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.err, "varnok: " + c.output + " is the image of drive " + c.drive +
                               ": itself; nothing written\n");
    // Opening an image for output would normally cut it to zero length, so the full size shows
    // that the refusal came first. Drive B's file is checked too, since it is at risk even though
    // A is the drive in use.
    EXPECT_EQ(std::filesystem::file_size(Path("a.xfd")), uintmax_t{atari::kXfdBytes});
    EXPECT_EQ(std::filesystem::file_size(Path("b.xfd")), uintmax_t{atari::kXfdBytes});
  }
}

// The cases fix the order of choice: a 360k drive is taken before a 1.2 meg one, the later of two
// 360k drives wins, but the earlier of two 1.2 meg drives. A 720k drive is listed and not used, so
// a machine with nothing else exits with failure, as one with no drives does.
TEST_F(CommandTest, DrivesListsTheScanAndTheDriveItPicks) {
  struct Case {
    std::vector<uint8_t> kinds;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {{1, 1}, "drive A: 360k 5 1/4\ndrive B: 360k 5 1/4\nuse B:\n", kExitGood},
      {{2, 1}, "drive A: 1.2 meg 5 1/4\ndrive B: 360k 5 1/4\nuse B:\n", kExitGood},
      {{1, 2}, "drive A: 360k 5 1/4\ndrive B: 1.2 meg 5 1/4\nuse A:\n", kExitGood},
      {{2, 2}, "drive A: 1.2 meg 5 1/4\ndrive B: 1.2 meg 5 1/4\nuse A:\n", kExitGood},
      {{3}, "drive A: 720k 3.5\nuse none\n", kExitFailed},
      {{}, "use none\n", kExitFailed},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TestBios bios(cases[i].kinds);
    const Outcome drives = Run(bios, {"drives"});
    EXPECT_EQ(drives.out, cases[i].out);
    EXPECT_EQ(drives.status, cases[i].status);
  }
}

TEST_F(CommandTest, UseNamesTheDriveAndAMissingOneIsAUsageError) {
  TestBios bios({1, 1});
  // With two 360k drives the scan would pick B, so formatting on drive 0 shows that --use was
  // obeyed, here with a lower-case letter.
  ASSERT_EQ(Run(bios, {"--use", "a", "format"}).status, kExitGood);
  for (const auto& call : bios.Calls(TestBios::Op::kFormat)) ASSERT_EQ(call.drive, 0);
  // One call for each of the 40 tracks, with no repeats on a disk without faults.
  EXPECT_EQ(bios.Calls(TestBios::Op::kFormat).size(), 40u);

  TestBios one({1});
  // B is a valid letter, and only the scan can tell that this machine lacks it. The exit status is
  // therefore that of a usage error, but the message is a single line without the usage text.
  const Outcome missing = Run(one, {"verify", "--use", "B"});
  EXPECT_EQ(missing.status, kExitUsage);
  EXPECT_EQ(missing.err, "varnok: there is no drive B:\n");
  EXPECT_TRUE(one.Calls(TestBios::Op::kRead).empty());
}

// These mistakes show in the arguments alone: missing or surplus operands, unknown options,
// options the command does not take, and bad values. --use C belongs here, unlike a B that is
// merely absent, because it is refused without asking the BIOS.
TEST_F(CommandTest, UsageErrorsExitTwoBeforeAnySectorIsTouched) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"verify", "40"},
                                             {"verify", "x"},
                                             {"read"},
                                             {"write", "a", "b"},
                                             {"format", "--format"},
                                             {"image", "x.atr", "--bogus"},
                                             {"restore", "x.atr", "--use", "C"},
                                             {"compare"},
                                             {"compare", "x.atr", "--format"},
                                             {"verify", "--use", "ab"},
                                             {"verify", "--use", ""}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    TestBios bios;
    const Outcome outcome = Run(bios, args);
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_EQ(outcome.err.rfind("varnok " + args[0] + ": ", 0), 0u) << outcome.err;
    // The message, the command's usage line and the pointer to the help: three lines.
    const std::string hint = "\nusage: varnok [options] " + args[0];
    // The leading newline in the hint makes the usage text start a line of its own.
    EXPECT_NE(outcome.err.find(hint), std::string::npos) << outcome.err;
    const std::string try_help = "Try 'varnok --help' for more information.\n";
    ASSERT_GE(outcome.err.size(), try_help.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - try_help.size()), try_help);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 3) << outcome.err;
    // The whole log must be empty, which rules out even a reset or a drive query.
    EXPECT_TRUE(bios.log.empty());
  }
}

// All the images are restored with --format, the case where a late check would cost most: the disk
// would be wiped before the image proved unusable. One BIOS serves all the runs, so the empty
// write and format logs hold for every run so far.
TEST_F(CommandTest, RestoreRefusesAnImageOfAnotherGeometryBeforeWriting) {
  TestBios bios;
  WriteFile("short.xfd", 1000);
  WriteFile("long.atr", atari::kAtrBytes);  // no ATR magic in front
  // An ImageDisk image of a PC disk: one track of a 512-byte sector, which an Atari drive finds
  // no sector of 256 bytes on (04h), so its first sector is refused before the format.
  const std::string header = "IMD 1.18: 01/01/2000 00:00:00\r\n\x1a";
  testing_support::Bytes pc(header.begin(), header.end());
  for (const uint8_t b : {5, 0, 0, 1, 2, 1, 2, 0xF6}) pc.push_back(b);
  testing_support::WriteFile(Path("pc.imd"), pc);
  for (const char* name : {"short.xfd", "long.atr", "pc.imd"}) {
    SCOPED_TRACE(name);
    const Outcome restore = Run(bios, {"restore", Path(name), "--format"});
    EXPECT_EQ(restore.status, kExitFailed);
    EXPECT_NE(restore.err.find(Path(name) + ": "), std::string::npos) << restore.err;
    EXPECT_NE(restore.err.find("; nothing written\n"), std::string::npos) << restore.err;
    EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
    EXPECT_TRUE(bios.Calls(TestBios::Op::kFormat).empty());
  }
  // The same refusal is checked word for word without --format, including the failing sector and
  // its status.
  EXPECT_EQ(Run(bios, {"restore", Path("pc.imd")}).err,
            "varnok: " + Path("pc.imd") +
                ": track 0 sector 1 (Atari sector 1) cannot be read, BIOS status 04h; no "
                "double-density disk of 720 sectors; nothing written\n");
}

// compare after restore finds the image; a changed byte and an unreadable sector are each
// named, and only a disk that reads whole and equals the image exits 0.
TEST_F(CommandTest, CompareNamesEachDifferingAndUnreadableSector) {
  // The same BIOS is kept throughout, so that compare sees the disk restore has just written.
  TestBios bios;
  WriteFile("image.xfd", atari::kXfdBytes);
  ASSERT_EQ(Run(bios, {"restore", Path("image.xfd")}).status, kExitGood);
  const Outcome same = Run(bios, {"compare", Path("image.xfd")});
  EXPECT_EQ(same.status, kExitGood) << same.err;
  EXPECT_EQ(same.out, "sectors 720\ndiffer 0\nerrors 0\n");
  EXPECT_EQ(same.err, "");

  // Atari sector 93 (track 5 sector 3) changed in the disk, sector 94 unreadable.
  bios.Stored(0, 5, 3)[17] ^= 0xFF;
  bios.FailSector(TestBios::Op::kRead, 0, 5, 4, disk::kCrcError);
  // restore has already filled the write log, so its size is noted here and must be unchanged
  // after compare.
  const std::size_t writes = bios.Calls(TestBios::Op::kWrite).size();
  const Outcome differ = Run(bios, {"--quiet", "compare", Path("image.xfd")});
  EXPECT_EQ(differ.status, kExitFailed);
  // The differing sector was read, so it counts under both "sectors" and "differ"; the unreadable
  // one counts only as an error, giving 720 - 1 = 719.
  EXPECT_EQ(differ.out, "sectors 719\ndiffer 1\nerrors 1\n");
  EXPECT_EQ(differ.err,
            "varnok: track 5 sector 3 (Atari sector 93): differs from the image in 1 of 256 "
            "bytes, the first at byte 17\n"
            "varnok: track 5 sector 4 (Atari sector 94): read failed, BIOS status 10h CRC error\n");
  EXPECT_EQ(bios.Calls(TestBios::Op::kWrite).size(), writes) << "compare writes nothing";
}

// An image of the wrong size is refused with its actual length, before the disk is read and
// without any result lines.
TEST_F(CommandTest, CompareRefusesAnImageOfAnotherGeometryBeforeReading) {
  TestBios bios;
  WriteFile("short.xfd", 1000);
  const Outcome outcome = Run(bios, {"compare", Path("short.xfd")});
  EXPECT_EQ(outcome.status, kExitFailed);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("varnok: " + Path("short.xfd") + ": 1000 bytes; ", 0), 0u)
      << outcome.err;
  EXPECT_NE(outcome.err.find("; nothing compared\n"), std::string::npos) << outcome.err;
  EXPECT_TRUE(bios.Calls(TestBios::Op::kRead).empty());
  // compare reports a missing image in the system's words, where write says "File not found" for a
  // missing input.
  const Outcome missing = Run(bios, {"compare", Path("missing.atr")});
  EXPECT_EQ(missing.status, kExitFailed);
  EXPECT_EQ(missing.err,
            "varnok: " + Path("missing.atr") + ": No such file or directory; nothing compared\n");
}

// --drive applies to the program and goes into drives. --use and --quiet belong to the command, so
// they are moved to the front of its arguments, ahead of whatever follows its name. Words after
// the command pass through unjudged, which is why "--verbose" raises no error at this stage.
TEST(CommandLineCommands, TheCommandTakesWhatFollowsAndTheOptionsBeforeIt) {
  const CommandLine cl =
      ParseCommandLine({"--drive", "A=x.atr", "--use", "A", "--quiet", "read", "-", "--verbose"});
  ASSERT_EQ(cl.error, "");
  EXPECT_EQ(cl.command, "read");
  EXPECT_EQ(cl.command_args, (std::vector<std::string>{"--use", "A", "--quiet", "-", "--verbose"}));
  EXPECT_EQ(cl.drives.size(), 1u);
  // Options alone are not enough: without a command there is nothing to hand them to. A misspelled
  // command name is an error of the parser as well.
  EXPECT_NE(ParseCommandLine({"--use", "A"}).error, "") << "--use without a command";
  EXPECT_NE(ParseCommandLine({"--quiet"}).error, "");
  EXPECT_NE(ParseCommandLine({"wirte", "x"}).error, "");
  // Position decides the meaning: after the command, --drive is left in its arguments and is not
  // treated as a program option.
  EXPECT_EQ(ParseCommandLine({"write", "--drive", "A=y.atr"}).command_args,
            (std::vector<std::string>{"--drive", "A=y.atr"}))
      << "after the command everything is the command's";
}

}  // namespace
}  // namespace varnok
