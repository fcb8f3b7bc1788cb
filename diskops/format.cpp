// Menu letter F: a low-level format of all 40 tracks, one status line per track.
#include <string>

#include "bios/atari_geometry.h"
#include "disk/bios_disk.h"
#include "diskops/diskops.h"
#include "runtime/input.h"
#include "runtime/print.h"

namespace varnok {

void FormatTracks(Program& p, int16_t drive, const SectorHooks& hooks) {
  // Every track is tried whatever happened to the ones before, unless the hooks give up; the
  // loop leaves Track at 40.
  for (p.Track = 0; p.Track <= atari::kLastTrack; ++p.Track) {
    if (hooks.Stop()) return;
    p.DiskStatus = 0;
    FormatTrack(p.bios, p.DiskStatus, drive, p.Track);
    hooks.SectorDone();
    if (p.DiskStatus != 0 && hooks.GiveUp()) return;
  }
}

void FormatDataDisk(Program& p, int16_t drive) {
  rt::PrintLine(p.rt);
  rt::PrintLine(p.rt, "Format drive ", DriveLetter(drive),
                " are you sure? (y or any other key aborts)");
  const std::string key = rt::WaitForKey(p.rt);
  if (key != "y" && key != "Y") return;
  SectorHooks hooks;
  hooks.sector_done = [&p](bool) {
    rt::PrintLine(p.rt, "Track ", p.Track, " Error code = ", p.DiskStatus);
  };
  FormatTracks(p, drive, hooks);
}

}  // namespace varnok
