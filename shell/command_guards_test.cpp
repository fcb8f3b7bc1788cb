// What the command mode keeps from harm: write, sparta and mydos refuse a disk whose DOS volume
// holds files unless --force, and no text from a disk or the user reaches the terminal with its
// control bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/bios.h"
#include "shell/command_front.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "testing/command_test_support.h"
#include "testing/test_bios.h"

namespace varnok {
namespace {

using disk::TestBios;
using namespace std::string_literals;
using Outcome = testing_support::CommandOutcome;

class GuardTest : public testing_support::CommandTest {
 protected:
  Outcome Run(TestBios& bios, const std::vector<std::string>& args) const {
    return RunOn(bios, args, {SHIPPED_DATA_DIR});
  }

  // A drive A: after the commands, each of which must work.
  TestBios DiskAfter(const std::vector<std::vector<std::string>>& commands) const {
    TestBios bios;
    for (const std::vector<std::string>& args : commands) {
      const Outcome made = Run(bios, args);
      EXPECT_EQ(made.status, kExitGood) << args[0] << ": " << made.err;
    }
    bios.log.clear();
    return bios;
  }

  // Atari sector `sector` of drive A: as the Atari sees it, changed by `change` (the test BIOS
  // keeps every byte inverted, as the drive's data lines are).
  static void ChangeSector(TestBios& bios, int sector,
                           const std::function<void(std::vector<uint8_t>&)>& change) {
    const atari::TrackSector at = atari::TrackSectorOf(sector);
    auto& stored = bios.Stored(0, at.track, at.sector);
    std::vector<uint8_t> bytes(stored.size());
    std::transform(stored.begin(), stored.end(), bytes.begin(),
                   [](uint8_t b) { return static_cast<uint8_t>(~b); });
    change(bytes);
    std::transform(bytes.begin(), bytes.end(), stored.begin(),
                   [](uint8_t b) { return static_cast<uint8_t>(~b); });
  }
};

bool Writes(const TestBios& bios) { return !bios.Calls(TestBios::Op::kWrite).empty(); }

// Each kind of disk under write, sparta and mydos, with and without --force: only a DOS volume
// holding more than varnok's own volumes do (ATXFER.COM), or a disk that cannot be read to
// tell, is refused, with its line and nothing written; --force writes over anything.
TEST_F(GuardTest, WriteSpartaAndMydosRefuseAVolumeWithFilesUnlessForced) {
  WriteFile("in.bin", 14);
  WriteFile("user.bin", 3000);
  const std::string in = Path("in.bin");
  const std::string user = Path("user.bin");
  struct Case {
    const char* disk;
    std::vector<std::vector<std::string>> made_by;
    std::string refusal;  // empty: not at risk
    std::function<void(TestBios&)> after = {};
    std::string said_before = {};  // what standard error holds before the refusal
  };
  const std::vector<Case> cases = {
      {"unformatted", {}, ""},
      {"blank", {{"format"}}, ""},
      {"data disk", {{"format"}, {"write", in}}, ""},
      {"own MyDOS volume", {{"format"}, {"mydos"}}, ""},
      {"own SpartaDOS volume", {{"format"}, {"sparta"}}, ""},
      {"own MyDOS volume emptied", {{"format"}, {"mydos"}, {"del", "ATXFER.COM"}}, ""},
      {"MyDOS volume with user files",
       {{"format"}, {"mydos"}, {"put", user, "A.BIN"}, {"mkdir", "SUB"}, {"put", user, "SUB/B"}},
       "A: holds a MyDOS volume with 3 files and 1 directory"},
      {"SpartaDOS volume with a user file",
       {{"format"}, {"sparta"}, {"put", user, "A.BIN"}},
       "A: holds a SpartaDOS 2.x/3.x volume with 2 files and 0 directories"},
      // The MyDOS layout with total 707, no sector 720 and no 'M' in the boot sector, then a
      // file put on it.
      {"Atari DOS 2.0D volume with a user file",
       {{"format"}, {"mydos"}, {"del", "ATXFER.COM"}},
       "A: holds an Atari DOS 2.0D volume with 1 file and 0 directories",
       [this, user](TestBios& bios) {
         ChangeSector(bios, 1, [](std::vector<uint8_t>& s) { s[0] = 0; });
         ChangeSector(bios, 360, [](std::vector<uint8_t>& s) {
           s[1] = 707 & 0xFF, s[2] = 707 >> 8, s[3] = 707 & 0xFF, s[4] = 707 >> 8, s[100] = 0;
         });
         const Outcome put = Run(bios, {"put", user, "A.BIN"});
         EXPECT_EQ(put.status, kExitGood) << put.err;
         const Outcome info = Run(bios, {"info"});
         EXPECT_EQ(info.out.rfind("info dos2 ", 0), 0u) << info.out;
         bios.log.clear();
       }},
      {"own MyDOS volume whose ATXFER.COM was replaced by a directory",
       {{"format"}, {"mydos"}, {"del", "ATXFER.COM"}, {"mkdir", "ATXFER.COM"}},
       "A: holds a MyDOS volume with 0 files and 1 directory"},
      // ATXFER.COM alone, but its chain broken: what the directory hides cannot be told.
      {"unsound own MyDOS volume",
       {{"format"}, {"mydos"}},
       "A: holds a MyDOS volume that check finds unsound (1 problem)",
       [](TestBios& bios) {
         ChangeSector(bios, 361, [](std::vector<uint8_t>& s) { s[3] = 0xFF, s[4] = 0x03; });
       }},
      {"volume whose VTOC cannot be read",
       {{"format"}, {"mydos"}, {"put", user, "A.BIN"}},
       "A: cannot be read (track 19 sector 18 (Atari sector 360), BIOS status 10h CRC error), "
       "so what it holds is not known",
       [](TestBios& bios) { bios.FailSector(TestBios::Op::kRead, 0, 19, 18, disk::kCrcError); },
       "varnok: track 19 sector 18 (Atari sector 360): read failed, BIOS status 10h CRC error\n"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"write", "sparta", "mydos"}) {
      for (const bool force : {false, true}) {
        SCOPED_TRACE(std::string(c.disk) + ": " + command + (force ? " --force" : ""));
        TestBios bios = DiskAfter(c.made_by);
        if (c.after) c.after(bios);
        std::vector<std::string> args = {command};
        if (force) args.emplace_back("--force");
        if (args[0] == "write") args.push_back(in);
        const Outcome outcome = Run(bios, args);
        if (c.refusal.empty() || force) {
          EXPECT_EQ(outcome.status, kExitGood) << outcome.err;
          EXPECT_TRUE(Writes(bios));
        } else {
          EXPECT_EQ(outcome.status, kExitFailed);
          EXPECT_EQ(outcome.err,
                    c.said_before + "varnok: " + c.refusal + "; --force writes over it\n");
          EXPECT_EQ(outcome.out, "");
          EXPECT_FALSE(Writes(bios)) << "nothing written before the refusal";
        }
      }
    }
  }
}

// The help of the three commands names --force; format and restore take none.
TEST_F(GuardTest, ForceIsAnOptionOfWriteSpartaAndMydosOnly) {
  for (const char* command : {"write", "sparta", "mydos"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(CommandUsageLine(command).ends_with(" [--force]\n")) << CommandUsageLine(command);
    ::testing::internal::CaptureStdout();
    const int status = RunCommand(ParseCommandLine({command, "--help"}), {});
    const std::string help = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, kExitGood);
    EXPECT_NE(help.find("--force writes over it"), std::string::npos) << help;
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"format", "--force"}, {"restore", "x", "--force"}}) {
    SCOPED_TRACE(args[0]);
    TestBios bios;
    const Outcome refused = Run(bios, args);
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_NE(refused.err.find("unknown option '--force'"), std::string::npos) << refused.err;
    EXPECT_TRUE(bios.log.empty());
  }
}

TEST(PrintableText, KeepsPrintableUtf8AndTurnsControlsAndBadBytesIntoQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"PLAIN.TXT 123", "PLAIN.TXT 123"},
      {"\x1b[2J\x1b]0;X\x07", "?[2J?]0;X?"},
      {"a\rb\nc\td\0e"s, "a?b?c?d?e"},
      {"del\x7f", "del?"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"c1 \xc2\x85\xc2\x9b[2J", "c1 ??[2J"},  // NEL, CSI: the C1 controls in UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},        // the first character past them
      {"raw \x9b[2J \x85", "raw ?[2J ?"},      // C1 as single bytes: no UTF-8
      {"atascii \xff\xfe", "atascii ??"},      // bytes never in UTF-8
      {"cut \xe2\x82", "cut ??"},              // a sequence cut short
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong ?? ???"},
      {"surrogate \xed\xa0\x80", "surrogate ???"},
      {"past \xf4\x90\x80\x80", "past ????"},  // beyond U+10FFFF
      {"lone \x80 follower", "lone ? follower"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_mode::PrintableText(c.text), c.shown) << c.text;
  }
}

// The control bytes that a text of the command mode may hold: none but the line ends.
std::string ControlBytes(const std::string& text) {
  std::string found;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u == 0x7F) found += std::to_string(u) + " ";
  }
  return found;
}

// A MyDOS file named ESC[2J ESC]0;X BEL CR, whose chain leaves the disk: check's problem line,
// the refusal of every change on the unsound volume and dir's message show '?' for each control
// byte; so does the path a user typed, in get's error.
TEST_F(GuardTest, OnDiskNamesReachTheTerminalWithoutTheirControlBytes) {
  WriteFile("user.bin", 3000);
  TestBios bios = DiskAfter({{"format"}, {"mydos"}, {"put", Path("user.bin"), "A.BIN"}});
  ChangeSector(bios, 361, [](std::vector<uint8_t>& s) {
    const std::string name = "\x1b[2J\x1b]0;X\x07\r";  // 8 bytes of name, 3 of extension
    std::copy(name.begin(), name.end(), s.begin() + 16 + 5);
    s[16 + 3] = 0xFF, s[16 + 4] = 0x03;  // the first sector: 1023, off the disk
  });
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // a line of the output, on standard output or error
  };
  WriteFile("new.bin", 10);
  const std::vector<Case> cases = {
      {{"check"}, "?[2J?]0;.X??"},
      {{"put", Path("new.bin"), "NEW.BIN"}, "file /?[2J?]0;.X??: its chain runs off the disk"},
      {{"del", "ATXFER.COM"}, "file /?[2J?]0;.X??: its chain runs off the disk"},
      {{"mkdir", "SUB"}, "file /?[2J?]0;.X??: its chain runs off the disk"},
      // The listing names it by its entry number; the damage's message by its name.
      {{"dir"}, "#1: file /?[2J?]0;.X??: its chain"},
      // A path the user gives, as the message of a file not found names it.
      {{"get", "\x1b]0;NO\x07"}, "?]0;NO?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome outcome = Run(bios, c.args);
    EXPECT_NE(outcome.status, kExitGood);
    EXPECT_EQ(ControlBytes(outcome.out + outcome.err), "") << outcome.out << outcome.err;
    EXPECT_NE((outcome.out + outcome.err).find(c.shown), std::string::npos)
        << outcome.out << outcome.err;
    EXPECT_FALSE(Writes(bios));
  }
}

}  // namespace
}  // namespace varnok
