// What the commands on DOS files share across their files (commands_dosfs.cpp, which says each
// in full, and commands_dosfs_entries.cpp).
#pragma once

#include <memory>
#include <string>

#include "dosfs/dosfs.h"
#include "runtime/signals.h"
#include "shell/command_front.h"

namespace varnok::command_mode {

std::string UpperCase(const std::string& text);
// A path of the command line as the file systems take it: upper case, a drive first dropped.
std::string AtariPath(Front& f, const std::string& text);
// SIGINT stops; failed transfers named; a change's writes as progress.
dosfs::Hooks HooksFor(Front& f);
// The volume's sectors through the drive the command uses.
std::unique_ptr<dosfs::SectorStore> DriveStore(Front& f);
// Held while a change runs: the first exit signal only stops it (it is undone, or made once it
// can no longer be undone), and another one that follows waits for that before it ends the
// program, so that a second signal never leaves a change half undone.
using ChangeUnderWay = rt::ExitCleanupsHeld;
// A change that failed or was stopped, said; the exit status.
int ChangeFailed(Front& f, const dosfs::Outcome& outcome);
// A change that went through; a signal that came too late to stop it is answered.
int ChangeMade(Front& f);

}  // namespace varnok::command_mode
