#include "shell/commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
  Outcome Run(TestBios& bios, const std::vector<std::string>& args) const {
    return RunOn(bios, args, {dir_.string()});
  }
};

TEST_F(CommandTest, AFailedSectorIsNamedAndCountedAndTheExitIsOne) {
  TestBios bios;
  WriteFile("in.bin", 5000);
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

TEST_F(CommandTest, AWriteProtectedDiskNamesEveryFailedSector) {
  TestBios bios;
  bios.WriteProtect(0);
  WriteFile("in.bin", 300);
  const Outcome write = Run(bios, {"--quiet", "write", Path("in.bin")});
  EXPECT_EQ(write.status, kExitFailed);
  EXPECT_EQ(write.out.rfind("bytes 300\ncrc16 ", 0), 0u) << write.out;
  EXPECT_EQ(write.out.substr(write.out.size() - 9), "errors 3\n") << write.out;
  // One full sector, the remainder's sector and the header.
  for (const char* sector :
       {"track 1 sector 1 (Atari sector 19)", "track 1 sector 2 (Atari sector 20)",
        "track 0 sector 10 (Atari sector 10)"}) {
    EXPECT_NE(write.err.find(std::string(sector) + ": write failed, BIOS status 03h write "
                                                   "protected"),
              std::string::npos)
        << sector << "\n"
        << write.err;
  }
}

TEST_F(CommandTest, ThePlainMessageOfARunTimeErrorNamesTheFile) {
  TestBios bios;
  const Outcome missing = Run(bios, {"write", Path("missing.bin")});
  EXPECT_EQ(missing.status, kExitFailed);
  EXPECT_EQ(missing.err, "varnok: cannot open " + Path("missing.bin") + ": File not found\n");
  EXPECT_EQ(missing.out, "");
  const Outcome no_dir = Run(bios, {"image", Path("nodir/disk.atr")});
  EXPECT_EQ(no_dir.status, kExitFailed);
  EXPECT_EQ(no_dir.err, "varnok: cannot open " + Path("nodir/disk.atr") + ": Path not found\n");
  EXPECT_TRUE(bios.Calls(TestBios::Op::kRead).empty()) << "no sector is read for no file";
}

TEST_F(CommandTest, AMissingDataFileIsNamedAndNothingIsWritten) {
  for (const char* command : {"sparta", "mydos"}) {
    SCOPED_TRACE(command);
    TestBios bios;
    const Outcome outcome = Run(bios, {command});
    EXPECT_EQ(outcome.status, kExitFailed);
    const std::string name = std::string(command) == "sparta" ? "sp.dat" : "md1x.dat";
    EXPECT_EQ(outcome.err, "varnok: cannot open " + name + ": File not found\n");
    EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
  }
}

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
  ASSERT_EQ(Run(bios, {"--use", "a", "format"}).status, kExitGood);
  for (const auto& call : bios.Calls(TestBios::Op::kFormat)) ASSERT_EQ(call.drive, 0);
  EXPECT_EQ(bios.Calls(TestBios::Op::kFormat).size(), 40u);

  TestBios one({1});
  const Outcome missing = Run(one, {"verify", "--use", "B"});
  EXPECT_EQ(missing.status, kExitUsage);
  EXPECT_EQ(missing.err, "varnok: there is no drive B:\n");
  EXPECT_TRUE(one.Calls(TestBios::Op::kRead).empty());
}

TEST_F(CommandTest, UsageErrorsExitTwoBeforeAnySectorIsTouched) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"verify", "40"},
                                             {"verify", "x"},
                                             {"read"},
                                             {"write", "a", "b"},
                                             {"format", "--format"},
                                             {"image", "x.atr", "--bogus"},
                                             {"restore", "x.atr", "--use", "C"},
                                             {"verify", "--use", "ab"},
                                             {"verify", "--use", ""}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    TestBios bios;
    const Outcome outcome = Run(bios, args);
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_EQ(outcome.err.rfind("varnok " + args[0] + ": ", 0), 0u) << outcome.err;
    EXPECT_TRUE(bios.log.empty());
  }
}

TEST_F(CommandTest, RestoreRefusesAnImageOfAnotherGeometryBeforeWriting) {
  TestBios bios;
  WriteFile("short.xfd", 1000);
  WriteFile("long.atr", atari::kAtrBytes);  // no ATR magic in front
  for (const char* name : {"short.xfd", "long.atr"}) {
    SCOPED_TRACE(name);
    const Outcome restore = Run(bios, {"restore", Path(name), "--format"});
    EXPECT_EQ(restore.status, kExitFailed);
    EXPECT_NE(restore.err.find(Path(name) + ": "), std::string::npos) << restore.err;
    EXPECT_NE(restore.err.find("; nothing written\n"), std::string::npos) << restore.err;
    EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
    EXPECT_TRUE(bios.Calls(TestBios::Op::kFormat).empty());
  }
}

TEST(CommandLineCommands, TheCommandTakesWhatFollowsAndTheOptionsBeforeIt) {
  const CommandLine cl =
      ParseCommandLine({"--drive", "A=x.atr", "--use", "A", "--quiet", "read", "-", "--verbose"});
  ASSERT_EQ(cl.error, "");
  EXPECT_EQ(cl.command, "read");
  EXPECT_EQ(cl.command_args, (std::vector<std::string>{"--use", "A", "--quiet", "-", "--verbose"}));
  EXPECT_EQ(cl.drives.size(), 1u);
  EXPECT_NE(ParseCommandLine({"--use", "A"}).error, "") << "--use without a command";
  EXPECT_NE(ParseCommandLine({"--quiet"}).error, "");
  EXPECT_NE(ParseCommandLine({"wirte", "x"}).error, "");
  EXPECT_EQ(ParseCommandLine({"write", "--drive", "A=y.atr"}).command_args,
            (std::vector<std::string>{"--drive", "A=y.atr"}))
      << "after the command everything is the command's";
}

}  // namespace
}  // namespace varnok
