/*
 * Runs the real MainMenu on an emulated console and BIOS and checks the screen, the drive state
 * and the logged BIOS calls afterwards. Each test starts the program as the menu expects it,
 * queues keys and typed lines in the order they will be asked for, and only then enters the menu.
 * A run has to end with a letter that leaves the loop: E arrives as an exception through
 * RunMenuToExit, while the others let MainMenu return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/main_loop.h"
#include "testing/test_program.h"

namespace varnok {
namespace {

std::string Blanks(int n) { return std::string(n, ' '); }
std::string Pairs(const char* pair, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += pair;
  return s;
}

// Runs the menu until it ends the program (letter E) and returns the exit status.
int RunMenuToExit(TestProgram& t) {
  // Letter E leaves MainMenu by exception, so a normal return means that another branch was taken
  // and counts as a failure.
  try {
    MainMenu(t.p);
  } catch (const rt::ProgramEnd& end) {
    return end.status;
  }
  ADD_FAILURE() << "the menu returned instead of ending the program";
  return -1;
}

TEST(MainMenu, FixedTextsRowByRow) {
  TestProgram t;
  t.StartAsMenuDoes();
  // A fixed figure makes the row predictable. The number prints with a blank on either side, hence
  // the gaps inside the brackets.
  t.p.FreeStackBytes = [] { return 12345; };
  t.console.AddKey("E");
  EXPECT_EQ(RunMenuToExit(t), 0);
  const std::vector<std::string> rows = {
      "",
      "                     A sector based file transfer utility.",
      "                             Use at Your Own Risk",
      "                     CAUTION: Terminate normally or re-boot.",
      "                     Drive is set for 360k (DD) disk in 360k drive.",
      "",
      "                  (Amount of free stack space =  12345 )",
      "",
      "           A.  Select 5\xAC\" drive to use, currently A:",
      "           B.  Verify data disk reads ok",
      "           C.  Read a file from Atari disk",
      "           D.  Write a file to Atari disk",
      "           E.  Exit program",
      "           F.  Format data disk, Atari style",
      "           G.  Write SpartaDOS boot sectors and dir.",
      "         E H.  Write MyDOS boot sectors, vtoc, DUP and ATXFER.BAS.",  // the echo at 20,10
      "           I.  Make .xfd image out of A8 dbl dens disk",
      "           X.  Shell out to DOS command line.",
  };
  // Index 0 is screen row 5, so index 15 is row 20, where the echoed E stands in column 10, two
  // columns before the H.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(t.Row(static_cast<int>(i) + 5), rows[i]) << "row " << i + 5;
  }
  // Cells count from zero in rows of 80, so row 13, column 51 is 12 * 80 + 50 = 1010.
  EXPECT_EQ(t.rt.screen.cells[12 * 80 + 50], 'A');  // the drive letter stands in column 51
  EXPECT_FALSE(t.p.AtariMode);                      // E switched the mode off
  EXPECT_EQ(t.bios.Params(), disk::kStandardParamTable);
}

TEST(MainMenu, TitleBoxAlternatesItsTwoFrames) {
  const std::string pad = Blanks(23);
  // The expected rows carry no trailing blanks. The top line therefore has 14 pairs and a single
  // bar, although the menu prints 15 pairs and a blank.
  const std::vector<std::string> frame1 = {
      pad + " " + Pairs("\xCD ", 14) + "\xCD", pad + "\xBA            VARNOK            \xBA",
      pad + "           v 3.4 5/98",           pad + "\xBA   PC <-> Atari 8-bit disks   \xBA",
      pad + "\xC8" + Pairs(" \xCD", 15),
  };
  const std::vector<std::string> frame2 = {
      pad + "\xC9" + Pairs(" \xCD", 15) + "\xBB",     pad + "             VARNOK",
      pad + "\xBA          v 3.4 5/98          \xBA", pad + "    PC <-> Atari 8-bit disks",
      pad + " " + Pairs("\xCD ", 15) + "\xBC",
  };
  // The second argument of AddKey is the number of empty polls before the key arrives. The first
  // poll follows the menu texts, so one empty poll leaves frame 1 on screen, two leave frame 2 and
  // three bring frame 1 back.
  for (int polls : {1, 2, 3}) {
    TestProgram t;
    t.StartAsMenuDoes();
    t.console.AddKey("E", polls);
    RunMenuToExit(t);
    const auto& frame = polls % 2 == 1 ? frame1 : frame2;
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(t.Row(r + 1), frame[r]) << "polls " << polls << " row " << r + 1;
  }
}

TEST(MainMenu, ATypedAheadKeyIsHandledBeforeTheBoxIsDrawn) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddKey("e");  // lower case selects too
  EXPECT_EQ(RunMenuToExit(t), 0);
  EXPECT_EQ(t.Row(1), "");
}

TEST(MainMenu, KeysOutsideTheMenuAreEchoedAndIgnored) {
  TestProgram t;
  t.StartAsMenuDoes();
  // Y, Z and the byte E4 sort above "X", since strings compare as unsigned bytes; the digit,
  // Escape and the two-byte code sort below "A". That code needs its explicit length, or its
  // leading zero byte would end the string at once.
  for (const std::string& key :
       std::vector<std::string>{"y", "z", "7", "\x1b", std::string("\0;", 2), "\xE4"})
    t.console.AddKey(key);
  t.console.AddKey("Z");
  t.console.AddKey("E");
  EXPECT_EQ(RunMenuToExit(t), 0);
  // An empty queue proves that each ignored key was really taken, and the absence of reads that
  // none of them started a disk operation.
  EXPECT_TRUE(t.console.Empty());
  EXPECT_EQ(t.bios.Calls(disk::TestBios::Op::kRead).size(), 0u);
}

TEST(MainMenu, EchoUpperCasesTheKey) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddKey("y");
  t.console.AddKey("E");
  RunMenuToExit(t);
  // The last echo (E) overwrote the first (Y) at row 20, column 10.
  EXPECT_EQ(t.Row(20).substr(9, 1), "E");
}

struct ToggleCase {
  std::vector<uint8_t> drive_types;
  int toggles;
  char letter;  // row 13, column 51
  int16_t drive;
  int16_t dasd_type;
};

class Toggle : public testing::TestWithParam<ToggleCase> {};

TEST_P(Toggle, SwitchesOnlyBetweenFiveInchDrives) {
  const ToggleCase& c = GetParam();
  TestProgram t(c.drive_types);
  t.StartAsMenuDoes(0, 1);
  for (int i = 0; i < c.toggles; ++i) t.console.AddKey("a");
  // J leaves the menu without switching Atari mode off as E would, so the mode can still be
  // checked below. The empty line answers its "Hit ENTER".
  t.console.AddKey("J");
  t.console.AddLine("");
  MainMenu(t.p);
  EXPECT_EQ(static_cast<char>(t.rt.screen.cells[12 * 80 + 50]), c.letter);
  EXPECT_EQ(t.p.DriveNum, c.drive);
  EXPECT_EQ(t.p.DasdType, c.dasd_type);
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_EQ(t.bios.Params()[disk::kSectorSizeCode], 1);
}

// With types 1 and 2, one toggle moves to drive 1 and takes over type 2. Two toggles wrap from 1
// back to 0. A drive of type 3, or no second drive at all, leaves drive 0 with type 1.
INSTANTIATE_TEST_SUITE_P(Cases, Toggle,
                         testing::Values(ToggleCase{{1, 1}, 1, 'B', 1, 1},
                                         ToggleCase{{1, 2}, 1, 'B', 1, 2},
                                         ToggleCase{{1, 1}, 2, 'A', 0, 1},
                                         ToggleCase{{1, 3}, 1, 'A', 0, 1},
                                         ToggleCase{{1}, 1, 'A', 0, 1}));

TEST(MainMenu, ToggleSwitchesTheModeOffAndOnAgain) {
  TestProgram t({1, 2});
  t.StartAsMenuDoes(0, 1);
  t.console.AddKey("A");
  t.console.AddKey("E");
  RunMenuToExit(t);
  // Off with the new drive and the old DASD type, then on with the new type.
  auto dasd = t.bios.Calls(disk::TestBios::Op::kSetDasd);
  // Two calls come from the toggle and at least one more from the switch-off at exit.
  ASSERT_GE(dasd.size(), 3u);
  EXPECT_EQ(dasd[0].drive, 1);
  EXPECT_EQ(dasd[0].value, 1);
  EXPECT_EQ(dasd[1].drive, 1);
  EXPECT_EQ(dasd[1].value, 2);
  EXPECT_EQ(t.bios.Params(), disk::kStandardParamTable);
}

TEST(MainMenu, LettersJToWAreNoChoice) {
  for (char letter = 'J'; letter <= 'W'; ++letter) {
    TestProgram t;
    t.StartAsMenuDoes();
    t.console.AddKey(std::string(1, letter));
    t.console.AddLine("");
    MainMenu(t.p);  // returns, so the whole start-up runs again
    EXPECT_EQ(t.Row(20).substr(9, 1), std::string(1, letter));
    // Written over the menu lines there, without erasing the rest of the rows.
    EXPECT_EQ(t.Row(21), "Ain't no such choice. Hit ENTERout of A8 dbl dens disk");
    // The line input prints its question mark over the first of the 11 blanks that open the X
    // line.
    EXPECT_EQ(t.Row(22), "?          X.  Shell out to DOS command line.");
    EXPECT_TRUE(t.console.Empty());
  }
}

TEST(MainMenu, ShellRunsTheTypedLine) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddKey("x");
  t.console.AddLine("ls -l");
  t.console.AddLine("");
  MainMenu(t.p);
  EXPECT_EQ(t.interpreter.lines, std::vector<std::string>{"ls -l"});
  // The lines overwrite the menu from row 21 without erasing; the second line input at the
  // bottom row scrolls the screen up by one.
  EXPECT_EQ(t.Row(20).substr(0, 29), "OK. I hope you read the docs.");
  EXPECT_EQ(t.Row(21).substr(0, 25), "Type 'exit' to come back.");
  // Written on row 23, below the last menu line, and then scrolled up, so the whole row can be
  // compared. The two lines before it landed on menu text and are compared only over their own
  // length.
  EXPECT_EQ(t.Row(22), "If in doubt, Hit ENTER.");
  EXPECT_EQ(t.Row(23), "? ls -l");
  EXPECT_EQ(t.Row(24), "?");
  EXPECT_TRUE(t.p.AtariMode);  // the drive stays in Atari mode meanwhile
}

TEST(MainMenu, AnEmptyShellLineStartsTheInterpreterInteractively) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddKey("X");
  t.console.AddLine("");
  t.console.AddLine("");
  MainMenu(t.p);
  EXPECT_EQ(t.interpreter.lines, std::vector<std::string>{""});
}

TEST(MainMenu, AShellLineOf125CharactersIsError5) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.console.AddKey("X");
  t.console.AddLine(std::string(125, 'a'));
  t.console.AddLine("");  // the trap's Hit ENTER
  t.console.AddLine("");  // the shell's closing line input
  MainMenu(t.p);
  EXPECT_TRUE(t.interpreter.lines.empty());
  EXPECT_TRUE(t.console.Empty());
  bool found = false;
  // The row depends on how far the screen has scrolled, so all of them are searched.
  for (int r = 1; r <= 25; ++r) found = found || t.Row(r) == "Error # 5";
  EXPECT_TRUE(found);
}

TEST(MainMenu, ATypedDriveOutsideAToBIsReported) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.p.DriveNum = 3;
  t.console.AddLine("");
  t.console.AddKey("E");
  // The menu clears the message before it draws itself, so the final screen cannot show it. The
  // hook looks during the run and removes itself on finding the text; an empty hook afterwards is
  // the proof.
  t.console.on_poll = [&t] {
    if (t.Row(1) == "Something wrong, sorry, suggest exit.") t.console.on_poll = nullptr;
  };
  RunMenuToExit(t);
  EXPECT_EQ(t.console.on_poll, nullptr);
}

}  // namespace
}  // namespace varnok
