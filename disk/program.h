// VARNOK's shared state and platform services: the context every procedure takes first.
// It lives in the disk layer because that is the lowest layer that reads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/bios.h"
#include "runtime/fixed_text.h"
#include "runtime/runtime.h"

namespace varnok {

using SectorBuffer = std::array<uint8_t, atari::kSectorBytes>;
using ParamSaveArea = std::array<uint8_t, 10>;

// The variables a pass of the main loop returns to 0 or the empty text.
struct SharedState {
  int16_t DriveNum = 0;     // BIOS drive number, 0 = A:
  int16_t DriveKind = 0;    // drive type code 1-4 from the last drive query
  int16_t DasdType = 0;     // 1 = 360k disk in 360k drive, 2 = in 1.2 meg drive, 0 = typed drive
  int16_t SecPerTrack = 0;  // 18 once the start-up ran
  int16_t SectorBytes = 0;  // 256 once the start-up ran
  int16_t DiskStatus = 0;   // 0, a BIOS status code 1-255, or -1 after the error trap
  int16_t Track = 0;        // 0-39
  int16_t Sector = 0;       // 1-18
  int16_t ErrorCount = 0;
  int32_t CrcValue = 0;  // running CRC-16, 0-65535
  std::string DriveKindText;
  std::string DasdText;
  std::string FileSpec;
  std::string KeyText;
  rt::FixedText<6> CrcText;
  rt::FixedText<9> CountText;
  SectorBuffer SectorBuf{};  // a sector as the Atari sees it
};

struct Program : SharedState {
  Program(rt::Runtime& runtime, disk::DisketteBios& diskette) : rt(runtime), bios(diskette) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  rt::Runtime& rt;
  disk::DisketteBios& bios;

  // Survive every pass of the main loop.
  bool AtariMode = false;
  bool ParamSaveFilled = false;  // false until the first switch into Atari mode
  ParamSaveArea ParamSave{};

  // Bytes of the pass's reserved stack never used so far; set by the main loop, unset in tests.
  std::function<int32_t()> FreeStackBytes;
  // Directories of the shipped data files (sp.dat, md1x.dat, md2x.dat), searched in order
  // after the current one.
  std::vector<std::string> DataDirs;
};

// The letter of BIOS drive number `drive`: "A" for 0.
inline std::string DriveLetter(int16_t drive) {
  return std::string(1, static_cast<char>('A' + drive));
}

// Returns the shared variables to their start values; the Atari-mode state survives.
inline void ResetSharedState(Program& p) { static_cast<SharedState&>(p) = SharedState{}; }

}  // namespace varnok
