// Menu letter G: the SpartaDOS boot sectors and directory, tracks 0 to 5 from sp.dat.
#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "disk/sector_steps.h"
#include "runtime/file_channel.h"
#include "runtime/input.h"
#include "runtime/print.h"

namespace varnok {

// False when the data file does not open or the track copy fails. Neither result closes the file
// channel or puts Atari mode back for the operation; WriteSpartaDos does both afterwards.
bool WriteSpartaDosArea(Program& p, const SectorHooks& hooks) {
  if (!OpenDataFile(p, "sp.dat")) return false;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  constexpr atari::TrackRange kTracks = atari::kSpartaDataTracks;
  return WriteDataTracks(p, kTracks.first, kTracks.last, hooks);
}

void WriteSpartaDos(Program& p) {
  rt::ClearScreen(p.rt);
  const bool written = WriteSpartaDosArea(p, SectorStatusOnScreen(p));
  // Runs on both results, since the error trap of a failed open also leaves the mode off.
  AtariModeOn(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt, written ? "SUCCESSFUL" : "NOT A SUCCESSFUL WRITE");
  rt::PrintLine(p.rt, "<ENTER> to continue.");
  rt::LineInput(p.rt);
  rt::CloseFile(p.rt);
}

}  // namespace varnok
