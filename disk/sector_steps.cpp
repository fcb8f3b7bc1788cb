/*
 * Moves one sector between SectorBuf and the disk at the Program's Track and Sector, prints how it
 * went and steps to the next position, with DiskStatus carrying the result from the transfer to
 * the printed line.
 */
#include "disk/sector_steps.h"

#include "bios/atari_geometry.h"
#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "runtime/print.h"

namespace varnok {

void WriteSectorInAtariMode(Program& p) {
  p.DiskStatus = 0;
  AtariModeOn(p, p.DriveNum, p.DasdType);
  WriteSector(p.bios, p.DiskStatus, p.DriveNum, p.Track, p.Sector, p.SectorBuf);
  AtariModeOff(p, p.DriveNum, p.DasdType);
}

void ReadSectorInAtariMode(Program& p) {
  p.DiskStatus = 0;
  AtariModeOn(p, p.DriveNum, p.DasdType);
  ReadSector(p.bios, p.DiskStatus, p.DriveNum, p.Track, p.Sector, p.SectorBuf);
  AtariModeOff(p, p.DriveNum, p.DasdType);
}

void PrintSectorStatus(Program& p) {
  rt::Locate(p.rt, 10, 10);
  rt::PrintLine(p.rt, "Track = ", p.Track, rt::Zone{}, "Sector = ", p.Sector, " Error code ",
                p.DiskStatus);
}

SectorHooks SectorStatusOnScreen(Program& p) {
  SectorHooks hooks;
  // The hook holds a reference to p and must not outlive it.
  hooks.sector_done = [&p](bool shown) {
    if (shown) PrintSectorStatus(p);
  };
  return hooks;
}

void AdvanceSector(Program& p) {
  ++p.Sector;
  if (p.Sector > atari::kSectorsPerTrack) {
    p.Sector = 1;
    // Track 39 leads on to 40, so the caller has to end the loop.
    ++p.Track;
  }
}

}  // namespace varnok
