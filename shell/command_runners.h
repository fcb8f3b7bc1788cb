// The commands' runners, one per command of the table, each in the file of its group. Each
// runs on the drive the table's run has chosen (drives chooses its own) and returns the exit
// status.
#pragma once

#include "shell/command_front.h"

namespace varnok::command_mode {

// commands_transfer.cpp: a PC file to and from the data disk.
int RunWrite(Front& f, const Options& o);
int RunRead(Front& f, const Options& o);

// commands_disk.cpp: the disk as a whole.
int RunVerify(Front& f, const Options& o);
int RunFormat(Front& f, const Options& o);
int RunImage(Front& f, const Options& o);
int RunRestore(Front& f, const Options& o);
int RunCompare(Front& f, const Options& o);

// commands_system.cpp: the DOS system areas and the drives.
int RunSparta(Front& f, const Options& o);
int RunMyDos(Front& f, const Options& o);
int RunDrives(Front& f, const Options& o);

}  // namespace varnok::command_mode
