// Menu letter H: the MyDOS system area in two stages, tracks 0 to 5 from md1x.dat, then the
// VTOC and directory on tracks 19 and 20 from md2x.dat. The second stage runs only when every
// sector of the first was written.
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "runtime/file_channel.h"
#include "runtime/input.h"
#include "runtime/print.h"

namespace varnok {

void WriteMyDos(Program& p) {
  rt::ClearScreen(p.rt);
  bool written = false;
  if (OpenDataFile(p, "md1x.dat")) {
    AtariModeOff(p, p.DriveNum, p.DasdType);
    rt::PrintLine(p.rt, "Writing boot, DUP, DOS and ATXFER.BAS");
    WriteDataTracks(p, 0, 5);
    if (p.DiskStatus == 0) {
      rt::PrintLine(p.rt, "Writing vtoc and directory");
      // Atari mode is already off since the last write of the first stage.
      if (OpenDataFile(p, "md2x.dat")) {
        WriteDataTracks(p, 19, 20);
        written = p.DiskStatus == 0;
      }
    }
  }
  rt::CloseFile(p.rt);
  rt::PrintLine(p.rt);
  AtariModeOn(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt, written ? "SUCCESSFUL" : "This operation was NOT a success.");
  rt::PrintLine(p.rt, "<ENTER> to continue.");
  rt::LineInput(p.rt);
}

}  // namespace varnok
