/*
 * Draws the menu once per call, then animates a title box above it while polling for a key, and
 * passes the chosen operation the Program that holds the current drive and its DASD type. Toggling
 * the drive stays in the loop, E ends the program, and the other letters from B to X return to the
 * caller. Screen positions are shared by hand: the box takes rows 1 to 5, and the drive letter and
 * the key echo go to fixed coordinates.
 */
#include <string>

#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "diskops/diskops.h"
#include "runtime/command.h"
#include "runtime/input.h"
#include "runtime/print.h"
#include "shell/main_loop.h"
#include "transfer/transfer.h"

namespace varnok {

namespace {

// How long one frame of the title box stands while the menu waits for a key.
constexpr int kFrameMillis = 40;

const std::string kPad(23, ' ');
constexpr const char* kTitle = "            VARNOK            ";
constexpr const char* kVersionA = "          v 3.4 5/98            ";
constexpr const char* kVersionB = "          v 3.4 5/98          ";
// Our credit line: exactly 30 characters, so that the box keeps its width.
constexpr const char* kCredit = "   PC <-> Atari 8-bit disks   ";
static_assert(std::char_traits<char>::length(kCredit) == 30);

// CP437 box characters.
constexpr char kTopLeft = '\xC9';      // 201
constexpr char kTopRight = '\xBB';     // 187
constexpr char kBottomLeft = '\xC8';   // 200
constexpr char kBottomRight = '\xBC';  // 188
constexpr char kHorizontal = '\xCD';   // 205
constexpr char kVertical = '\xBA';     // 186
constexpr char kQuarter = '\xAC';      // 172

std::string Repeat(std::string_view pair, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += pair;
  return s;
}
std::string Chr(char c) { return std::string(1, c); }

// Fifteen pairs make 30 columns, the width of the texts inside the box. The braces matter:
// std::string(' ', kHorizontal) would mean 32 bars, the blank being taken as a count.
const std::string kLineBlankFirst = Repeat(std::string{' ', kHorizontal}, 15);
const std::string kLineBarFirst = Repeat(std::string{kHorizontal, ' '}, 15);

// Prints blanks on the border cells that DrawFrame2 lights, and the other way round. Nothing is
// cleared between frames, so without those blanks the border would fill up and stand still.
void DrawFrame1(rt::Runtime& rt) {
  rt::Locate(rt, 1, 1);
  rt::PrintLine(rt, kPad, " ", kLineBarFirst, " ");
  rt::PrintLine(rt, kPad, Chr(kVertical), kTitle, Chr(kVertical));
  rt::PrintLine(rt, kPad, " ", kVersionA, " ");
  rt::PrintLine(rt, kPad, Chr(kVertical), kCredit, Chr(kVertical));
  rt::Print(rt, kPad, Chr(kBottomLeft), kLineBlankFirst, " ");
}

void DrawFrame2(rt::Runtime& rt) {
  rt::Locate(rt, 1, 1);
  rt::PrintLine(rt, kPad, Chr(kTopLeft), kLineBlankFirst, Chr(kTopRight));
  rt::PrintLine(rt, kPad, " ", kTitle, " ");
  rt::PrintLine(rt, kPad, Chr(kVertical), kVersionB, Chr(kVertical));
  rt::PrintLine(rt, kPad, " ", kCredit, " ");
  rt::Print(rt, kPad, " ", kLineBarFirst, Chr(kBottomRight));
}

// Starting on row 5 puts the line for letter A on row 13 and the drive letter in column 51, where
// ToggleDrive overwrites it. Adding lines above it or changing the text before the letter means
// changing that position too.
void DrawMenuTexts(Program& p) {
  rt::Runtime& rt = p.rt;
  int32_t free_stack = p.FreeStackBytes ? p.FreeStackBytes() : 0;
  rt::Locate(rt, 5, 1);
  rt::PrintLine(rt);
  rt::PrintLine(rt, "                     A sector based file transfer utility.");
  rt::PrintLine(rt, "                             Use at Your Own Risk");
  rt::PrintLine(rt, "                     CAUTION: Terminate normally or re-boot.");
  rt::PrintLine(rt, "                     Drive is set for ", p.DasdText);
  rt::PrintLine(rt);
  rt::PrintLine(rt, "                  (Amount of free stack space = ", free_stack, ")");
  rt::PrintLine(rt);
  rt::PrintLine(rt, "           A.  Select 5", Chr(kQuarter), "\" drive to use, currently ",
                DriveLetter(p.DriveNum), ":");
  rt::PrintLine(rt, "           B.  Verify data disk reads ok");
  rt::PrintLine(rt, "           C.  Read a file from Atari disk");
  rt::PrintLine(rt, "           D.  Write a file to Atari disk");
  rt::PrintLine(rt, "           E.  Exit program");
  rt::PrintLine(rt, "           F.  Format data disk, Atari style");
  rt::PrintLine(rt, "           G.  Write SpartaDOS boot sectors and dir.");
  rt::PrintLine(rt, "           H.  Write MyDOS boot sectors, vtoc, DUP and ATXFER.BAS.");
  rt::PrintLine(rt, "           I.  Make .xfd image out of A8 dbl dens disk");
  rt::PrintLine(rt, "           X.  Shell out to DOS command line.");
}

void ToggleDrive(Program& p) {
  int16_t saved_drive = p.DriveNum;
  p.DriveNum = static_cast<int16_t>(p.DriveNum + 1);
  if (p.DriveNum > 1) p.DriveNum = 0;
  QueryDriveKind(p, p.DriveNum);
  // The mode goes off first because that call needs the old DasdType, which is replaced right
  // after it. A drive of another kind is refused: the old number comes back and the mode is not
  // touched.
  if (p.DriveKind == 1 || p.DriveKind == 2) {
    AtariModeOff(p, p.DriveNum, p.DasdType);
    p.DasdType = p.DriveKind;
    AtariModeOn(p, p.DriveNum, p.DasdType);
  } else {
    p.DriveNum = saved_drive;
  }
  rt::Locate(p.rt, 13, 51);
  rt::PrintLine(p.rt, DriveLetter(p.DriveNum), ":");
}

void ShellOut(Program& p, std::string& menu_key) {
  rt::PrintLine(p.rt, "OK. I hope you read the docs.");
  rt::PrintLine(p.rt, "Type 'exit' to come back.");
  rt::PrintLine(p.rt, "If in doubt, Hit ENTER.");
  menu_key = rt::LineInput(p.rt);
  // The key is no longer needed, so its string carries the typed command and then the closing
  // ENTER.
  rt::RunCommandLine(p.rt, menu_key);
  menu_key = rt::LineInput(p.rt);
}

}  // namespace

void MainMenu(Program& p) {
  int banner_frame = 0;
  std::string menu_key;

  rt::ClearScreen(p.rt);
  if (p.DriveNum < 0 || p.DriveNum > 1) {
    rt::PrintLine(p.rt, "Something wrong, sorry, suggest exit.");
    menu_key = rt::LineInput(p.rt);
  }
  banner_frame = 0;
  rt::ClearScreen(p.rt);

  for (;;) {
    if (banner_frame == 1) DrawFrame1(p.rt);
    if (banner_frame == 2) DrawFrame2(p.rt);
    if (banner_frame == 0) DrawMenuTexts(p);
    // Runs 0, 1, 2, 1, 2 and so on. As 0 does not come back, the texts are drawn once, and the
    // first poll comes before any box.
    if (++banner_frame == 3) banner_frame = 1;

    menu_key = rt::PollKeyWaiting(p.rt, kFrameMillis);
    if (menu_key.empty()) continue;
    for (char& c : menu_key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Column 10 lies in the blank margin left of the menu letters, and the line end puts the
    // cursor on row 21 for what the choice prints.
    rt::Locate(p.rt, 20, 10);
    rt::PrintLine(p.rt, menu_key);
    // Text comparison by byte codes: two-byte key codes start with a zero byte and sort low.
    if (menu_key < "A" || menu_key > "X") continue;

    const char choice = menu_key[0];
    switch (choice) {
      case 'A':
        ToggleDrive(p);
        continue;
      case 'B':
        VerifyDataDisk(p);
        return;
      case 'C':
        ReadFileFromAtari(p);
        return;
      case 'D':
        WriteFileToAtari(p);
        return;
      case 'E':
        AtariModeOff(p, p.DriveNum, p.DasdType);
        // Leaves by throwing rt::ProgramEnd, so control does not run on into the next case.
        rt::EndProgram(0);
      case 'F':
        FormatDataDisk(p, p.DriveNum);
        return;
      case 'G':
        WriteSpartaDos(p);
        return;
      case 'H':
        WriteMyDos(p);
        return;
      case 'I':
        MakeXfdImage(p);
        return;
      case 'X':
        ShellOut(p, menu_key);
        return;
      default:  // J to W
        rt::PrintLine(p.rt, "Ain't no such choice. Hit ENTER");
        menu_key = rt::LineInput(p.rt);
        return;
    }
  }
}

}  // namespace varnok
