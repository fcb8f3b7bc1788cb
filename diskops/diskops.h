// Menu letters B and F: verify and format a data disk. Both run with Atari mode on.
#pragma once

#include <cstdint>

#include "disk/program.h"
#include "disk/sector_steps.h"

namespace varnok {

void VerifyDataDisk(Program& p);
void FormatDataDisk(Program& p, int16_t drive);

// The sector work the menu operations and the commands share.
// Reads every sector from `start_track` to the end, counting failures in ErrorCount; stops
// after the sector where the count passes 10 (with a note) or where hooks.Stop() says so.
void VerifySectors(Program& p, int16_t start_track, const SectorHooks& hooks);
// Formats tracks 0-39 of `drive`, each whatever happened before; one SectorDone per track
// (Track and DiskStatus of it). A stop comes before a track; giving up (hooks.GiveUp()) after a
// failed one.
void FormatTracks(Program& p, int16_t drive, const SectorHooks& hooks);

}  // namespace varnok
