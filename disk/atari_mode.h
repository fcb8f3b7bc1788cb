// Atari mode (the parameter table patched for Atari disks), the drive texts and the
// read-and-report step of the verify.
#pragma once

#include <cstdint>
#include <string>

#include "disk/program.h"

namespace varnok {

// "360k 5 1/4", ..., "Unknown drive type" for codes outside 1-4.
const char* DriveKindName(int16_t drive_kind);
// "360k (DD) disk in 360k drive." for 1, "... 1.2 meg drive." for 2, else nullptr.
const char* DasdName(int16_t dasd_type);

void AtariModeOn(Program& p, int16_t drive, int16_t dasd_type);
// Writes nothing into the table when no AtariModeOn has saved the system's values yet.
void AtariModeOff(Program& p, int16_t drive, int16_t dasd_type);
void QueryDriveKind(Program& p, int16_t drive);

// The start of a pass of the main loop: file 1 closed, the shared state reset, the data disk's
// geometry (18 sectors of 256 bytes), drive 0.
void BeginPass(Program& p);
// What the start-up hands the menu once a drive is chosen: that drive and its DASD type, in
// Atari mode. Tests and benchmarks enter the menu's state the same way.
void EnterMenuState(Program& p, int16_t drive, int16_t dasd_type);
void ReadSectorReport(Program& p);

}  // namespace varnok
