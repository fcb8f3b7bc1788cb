// VARNOK's main program: passes of start-up, drive choice and menu, and the main menu itself.
#pragma once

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

// Runs passes for ever, each on a freshly painted stack of its own, until the program ends.
// Returns the exit status and, in `message`, what to print once the terminal is given back.
int RunMainLoop(Program& p, std::string& message);

}  // namespace varnok
