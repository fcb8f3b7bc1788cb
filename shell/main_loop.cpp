/*
 * Runs the program as repeated passes: reset, choose a drive, show the menu, then save what the
 * operation changed. All passes share one Program, which StartUp resets through BeginPass. A pass
 * that returns leads to the next, and only a ProgramEnd stops the loop.
 */
#include "shell/main_loop.h"

#include <optional>

#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "runtime/input.h"
#include "runtime/print.h"
#include "shell/pass_stack.h"

namespace varnok {

int16_t ScanDrives(Program& p, int16_t drive_count, const std::function<void(int16_t)>& listed) {
  int16_t chosen_drive = -1;
  for (int16_t d = 0; d < drive_count; ++d) {
    p.DriveNum = d;
    QueryDriveKind(p, p.DriveNum);
    // There is no test for an earlier choice, so a later 360k drive wins: kinds 1, 1 choose drive
    // 1, and kinds 2, 1 also choose drive 1.
    if (p.DriveKind == 1) {
      chosen_drive = d;
      p.DasdType = 1;
      p.DasdText = DasdName(p.DasdType);
    }
    if (p.DriveKind == 2 && chosen_drive == -1) {
      chosen_drive = d;
      p.DasdType = 2;
      p.DasdText = DasdName(p.DasdType);
    }
    listed(d);
  }
  return chosen_drive;
}

void StartUp(Program& p) {
  BeginPass(p);
  rt::ClearScreen(p.rt);

  int16_t drive_count = 0;
  int16_t query_status = 0;
  GetDriveParams(p.bios, p.DriveNum, drive_count, p.DriveKind, query_status);
  if (query_status != 0) {
    rt::PrintLine(p.rt, "Something went wrong, please enter 5 1/4 drive to use for A8 read/writes");
    rt::PrintLine(p.rt, "Note: 0=A:, 1=B:, etc.");
    p.DriveNum = rt::IntegerLineInput(p.rt);
  } else {
    rt::PrintLine(p.rt, "You have ", drive_count, " floppy drives.");
    int16_t chosen_drive = ScanDrives(p, drive_count, [&p](int16_t d) {
      rt::PrintLine(p.rt, "Drive ", DriveLetter(d), ": is a ", p.DriveKindText);
    });
    if (chosen_drive == -1) {
      rt::PrintLine(p.rt, "I can't find a 5 1/4 inch drive for A8 read/writes, suggest exit.");
      rt::PrintLine(p.rt, "Or, you wanna experiment, so enter drive # to use (0=A:)");
      p.DriveNum = rt::IntegerLineInput(p.rt);
    } else {
      // The scan left DriveNum at the last drive it queried, so the choice has to be put back.
      p.DriveNum = chosen_drive;
      rt::PrintLine(p.rt, "You MUST use Double Density disks, with the hub ring.");
      rt::PrintLine(p.rt, "HD disks don't have the ring.");
      rt::PrintLine(p.rt, "Any key to continue.");
      p.KeyText.clear();
    }
  }
  p.KeyText = rt::WaitForKey(p.rt);
  EnterMenuState(p, p.DriveNum, p.DasdType);
}

void MainPass(Program& p) {
  StartUp(p);
  MainMenu(p);
  // Media that keep changes in a copy make them durable when an operation has returned.
  std::string problem = p.bios.OperationEnded();
  if (!problem.empty()) {
    rt::PrintLine(p.rt, problem);
    // The problem goes through the error handler, as other run-time errors do.
    rt::RaiseError(p.rt, rt::kDeviceIoError, "saving the disk image");
  }
}

int RunMainLoop(Program& p, std::string& message) {
  PassStack stack;
  // The function refers to the local stack, so it may be called only while this loop runs.
  p.FreeStackBytes = [&stack] { return stack.UntouchedBytes(); };
  for (;;) {
    // An empty result means the pass returned normally and another one follows.
    std::optional<rt::ProgramEnd> end = stack.Run([&p] { MainPass(p); });
    if (end) {
      message = end->message;
      return end->status;
    }
  }
}

}  // namespace varnok
