// The steps the operations that move data between a PC file and the disk take per sector.
#pragma once

#include <functional>

#include "disk/program.h"

namespace varnok {

// How an operation's sector work talks to its front (the menu's screen, or a command's standard
// error): asked before each step the user may stop at, told after each transfer. A hook left
// empty does nothing (and never stops).
struct SectorHooks {
  // True ends the operation before its next sector (ESC in the menu, SIGINT for a command).
  std::function<bool()> stop;
  // After each transfer, with Track, Sector and DiskStatus of it and ErrorCount counting it.
  // `shown` is false for the closing sectors the menu shows no progress line for.
  std::function<void(bool shown)> sector_done;
  // A line the menu prints between stages ("Writing vtoc and directory", "Too many errors.").
  std::function<void(const char* line)> note;
  // Asked after a write or format that failed, where the operation would go on: true ends it
  // there. The commands give up on a write-protected disk (03h), which no later write changes;
  // left empty (the menu), the operation goes on as it always has.
  std::function<bool()> give_up;

  bool Stop() const { return stop && stop(); }
  bool GiveUp() const { return give_up && give_up(); }
  void SectorDone(bool shown = true) const {
    if (sector_done) sector_done(shown);
  }
  void Note(const char* line) const {
    if (note) note(line);
  }
};

// DiskStatus = 0, Atari mode on, one sector transfer at Track and Sector, Atari mode off: the PC
// file is only ever touched with the system's own parameter table.
void WriteSectorInAtariMode(Program& p);
void ReadSectorInAtariMode(Program& p);
// At row 10, column 10: "Track = ", Track, a print zone, "Sector = ", Sector, " Error code ",
// DiskStatus (so "Sector = " stands at column 29).
void PrintSectorStatus(Program& p);
// The menu's progress: PrintSectorStatus after every sector it shows.
SectorHooks SectorStatusOnScreen(Program& p);
// Sector 1 of the next track after sector 18.
void AdvanceSector(Program& p);

}  // namespace varnok
