// Helpers the tests of several folders share: files of bytes, seeded random data that tells how
// to repeat a failing run, and a whole VARNOK over the emulated BIOS with media of the test's
// choosing (image files, LibDsk), run the way a pass of the main loop runs an operation.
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
#include "testing/scripted_console.h"

namespace varnok::testing_support {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes RandomBytes(std::size_t size, std::mt19937& random) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The seed of a randomised test: the environment variable repeats a run, otherwise every run
// tries new bytes.
inline uint32_t SeedFrom(const char* variable) {
  if (const char* s = std::getenv(variable)) return static_cast<uint32_t>(std::stoul(s));
  return std::random_device{}();
}

// What a failing randomised test prints: its seed and the line that runs it again with it.
inline std::string HowToRepeat(const char* variable, uint32_t seed) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::ostringstream text;
  text << "seed " << seed << "; repeat with: " << variable << "=" << seed
       << " ctest --test-dir <build dir> -R '^" << info->test_suite_name() << "\\." << info->name()
       << "$' --output-on-failure";
  return text.str();
}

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
    rt::CloseAll(rt);
    ResetSharedState(p);
    p.SecPerTrack = 18;
    p.SectorBytes = 256;
    p.DasdType = 1;
    AtariModeOn(p, p.DriveNum, p.DasdType);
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
