// Menu letter H: the MyDOS system area in two stages, tracks 0 to 5 from md1x.dat, then the
// VTOC and directory on tracks 19 and 20 from md2x.dat. The second stage runs only when every
// sector of the first was written.
#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "disk/sector_steps.h"
#include "runtime/file_channel.h"
#include "runtime/input.h"
#include "runtime/print.h"

namespace varnok {

bool WriteMyDosArea(Program& p, const SectorHooks& hooks) {
  if (!OpenDataFile(p, "md1x.dat")) return false;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  hooks.Note("Writing boot, DUP, DOS and ATXFER.BAS");
  constexpr atari::TrackRange kBoot = atari::kMyDosBootTracks;
  if (!WriteDataTracks(p, kBoot.first, kBoot.last, hooks)) return false;
  hooks.Note("Writing vtoc and directory");
  // Atari mode is already off since the last write of the first stage.
  if (!OpenDataFile(p, "md2x.dat")) return false;
  constexpr atari::TrackRange kDirectory = atari::kMyDosDirectoryTracks;
  return WriteDataTracks(p, kDirectory.first, kDirectory.last, hooks);
}

void WriteMyDos(Program& p) {
  rt::ClearScreen(p.rt);
  SectorHooks hooks = SectorStatusOnScreen(p);
  hooks.note = [&p](const char* line) { rt::PrintLine(p.rt, line); };
  const bool written = WriteMyDosArea(p, hooks);
  rt::CloseFile(p.rt);
  rt::PrintLine(p.rt);
  AtariModeOn(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt, written ? "SUCCESSFUL" : "This operation was NOT a success.");
  rt::PrintLine(p.rt, "<ENTER> to continue.");
  rt::LineInput(p.rt);
}

}  // namespace varnok
