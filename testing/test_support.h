// Helpers the tests of several folders share: the files and seeds of files.h and seed.h, and a
// whole VARNOK over the emulated BIOS with media of the test's choosing (image files, LibDsk), run
// the way a pass of the main loop runs an operation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bios/emulated_bios.h"
#include "disk/atari_mode.h"
#include "disk/program.h"
#include "runtime/command.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "shell/error_trap.h"
#include "testing/files.h"
#include "testing/scripted_console.h"
#include "testing/seed.h"

namespace varnok::testing_support {

using Bytes = std::vector<uint8_t>;

// The first screen row that starts with `start`, or a text saying there is none.
inline std::string RowStartingWith(const rt::Screen& screen, const std::string& start) {
  for (int row = 1; row <= rt::Screen::kRows; ++row) {
    std::string text = rt::RowText(screen, row);
    if (text.rfind(start, 0) == 0) return text;
  }
  return "(no row starts with \"" + start + "\")";
}

// A whole program over the emulated BIOS; the test puts the media into `bios`.
struct EmulatedProgram {
  EmulatedProgram() { InstallErrorTrap(p); }
  // Runs `operation` as a pass of the main loop runs a menu operation: fresh shared state,
  // drive A: of kind 1 in Atari mode; afterwards files are closed and the media saved.
  template <typename Operation>
  void Run(Operation operation) {
    BeginPass();
    operation(p);
    EndPass();
  }
  void BeginPass() {
    varnok::BeginPass(p);
    EnterMenuState(p, 0, 1);
  }
  void EndPass() {
    rt::CloseAll(rt);
    bios.OperationEnded();
  }
  std::string Row(const std::string& start) const { return RowStartingWith(rt.screen, start); }

  rt::ScriptedConsole console;
  rt::RecordingInterpreter interpreter;
  rt::Runtime rt{console, interpreter};
  disk::EmulatedBios bios;
  Program p{rt, bios};
};

}  // namespace varnok::testing_support
