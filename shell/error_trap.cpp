/*
 * Shows a run-time error on the screen, waits for ENTER and returns with DiskStatus at -1, which
 * marks the failure for the code that carries on.
 */
#include "shell/error_trap.h"

#include "disk/atari_mode.h"
#include "runtime/input.h"
#include "runtime/key_decode.h"
#include "runtime/print.h"

namespace varnok {

void ErrorTrap(Program& p, int number) {
  AtariModeOff(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt, "Error #", number);
  rt::PrintLine(p.rt, "Error Device #", p.rt.error.device_code);
  rt::PrintLine(p.rt, "Error String = ", p.rt.error.device_string);
  if (number == rt::kFileNotFound) {
    rt::PrintLine(p.rt, "File ", rt::ShownText(p.FileSpec), " not found.");
    rt::PrintLine(p.rt, "Need MD1.DAT, MD2.DAT and SP.DAT to write DOS to disk.");
  }
  p.DiskStatus = -1;
  rt::PrintLine(p.rt, "Hit ENTER");
  p.KeyText = rt::LineInput(p.rt);
}

void InstallErrorTrap(Program& p) {
  // The handler keeps a reference to p, so p must outlive every error raised.
  p.rt.error.handler = [&p](int number) { ErrorTrap(p, number); };
}

}  // namespace varnok
