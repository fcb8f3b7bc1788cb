// VARNOK's main program: passes of start-up, drive choice and menu, and the main menu itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "disk/program.h"

namespace varnok {

// Steps up to the menu: reset, drive scan and choice, notice, key wait, Atari mode on.
void StartUp(Program& p);
// One pass of the main loop: reset, drive scan and choice, notice, key wait, Atari mode, menu.
// Returns when the menu's operation has returned; the program's end (letter E, a file too big)
// leaves through rt::EndProgram.
void MainPass(Program& p);
void MainMenu(Program& p);

// The start-up's drive scan over drives 0 to drive_count - 1: each is queried (DriveNum,
// DriveKind, DriveKindText) and then `listed`; the last 360k drive is chosen, a 1.2 meg drive
// only while nothing is (DasdType and DasdText follow the choice). -1 when no drive fits.
int16_t ScanDrives(Program& p, int16_t drive_count, const std::function<void(int16_t)>& listed);

// Runs passes for ever, each on a freshly painted stack of its own, until the program ends.
// Returns the exit status and, in `message`, what to print once the terminal is given back.
int RunMainLoop(Program& p, std::string& message);

}  // namespace varnok
