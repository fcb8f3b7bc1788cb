// The steps the operations that move data between a PC file and the disk take per sector.
#pragma once

#include "disk/program.h"

namespace varnok {

// DiskStatus = 0, Atari mode on, one sector transfer at Track and Sector, Atari mode off: the PC
// file is only ever touched with the system's own parameter table.
void WriteSectorInAtariMode(Program& p);
void ReadSectorInAtariMode(Program& p);
// At row 10, column 10: "Track = ", Track, a print zone, "Sector = ", Sector, " Error code ",
// DiskStatus (so "Sector = " stands at column 29).
void PrintSectorStatus(Program& p);
// Sector 1 of the next track after sector 18.
void AdvanceSector(Program& p);

}  // namespace varnok
