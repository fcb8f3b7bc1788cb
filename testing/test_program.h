// A whole VARNOK for unit tests: scripted console, recording interpreter, test BIOS and the
// error trap, with the state the main menu hands to an operation (drive A: of kind 1 chosen,
// Atari mode on), and the Atari's view of the test BIOS's sectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/atari_mode.h"
#include "disk/program.h"
#include "runtime/command.h"
#include "runtime/runtime.h"
#include "shell/error_trap.h"
#include "testing/scripted_console.h"
#include "testing/test_bios.h"

namespace varnok {

struct TestProgram {
  explicit TestProgram(std::vector<uint8_t> drive_types = {1}) : bios(std::move(drive_types)) {
    InstallErrorTrap(p);
  }
  // The state the start-up leaves for the menu and its operations.
  void StartAsMenuDoes(int16_t drive = 0, int16_t dasd_type = 1) {
    BeginPass(p);
    EnterMenuState(p, drive, dasd_type);
    bios.log.clear();
  }
  std::string Row(int row) const { return rt::RowText(rt.screen, row); }

  rt::ScriptedConsole console;
  rt::RecordingInterpreter interpreter;
  rt::Runtime rt{console, interpreter};
  disk::TestBios bios;
  Program p{rt, bios};
};

// A sector as the Atari sees it: the complement of what the test BIOS stores.
inline SectorBuffer AtariView(disk::TestBios& bios, int track, int sector, uint8_t drive = 0) {
  SectorBuffer view{};
  const auto& stored = bios.Stored(drive, track, sector);
  for (int i = 0; i < 256; ++i) view[i] = static_cast<uint8_t>(~stored[i]);
  return view;
}

}  // namespace varnok
