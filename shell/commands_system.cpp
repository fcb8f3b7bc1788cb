// The commands on the DOS system areas and the drives: sparta, mydos and drives.
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "runtime/file_channel.h"
#include "shell/command_runners.h"
#include "shell/commands.h"

namespace varnok::command_mode {

using atari::kSectorsPerTrack;

namespace {

// Each data file of the area must be somewhere FindDataFile looks; one found nowhere is named
// with the places looked in, before any sector is written. True when all are found.
bool DataFilesFound(Front& f, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    std::error_code ec;
    if (std::filesystem::exists(FindDataFile(f.p, name), ec)) continue;
    Message(f, std::string(name) + " not found; looked in " + DataFilePlaces(f.p));
    return false;
  }
  return true;
}

int SystemAreaResult(Front& f, bool written) {
  rt::CloseFile(f.p.rt);
  EndProgress(f);
  if (StopAsked(f)) return Interrupted(f, "the system area is written only in part");
  // Each step is a sector tried; the failed ones were not written.
  Result(f, "sectors", f.done - f.failures);
  Result(f, "errors", f.failures);
  return StatusOf(written);
}

}  // namespace

int RunSparta(Front& f, const Options& o) {
  if (!DataFilesFound(f, {"sp.dat"})) return SystemAreaResult(f, false);
  if (const std::optional<int> refused = RefusedOverVolume(f, o)) return *refused;
  StartProgress(f, atari::TrackCount(atari::kSpartaDataTracks) * kSectorsPerTrack, "write");
  return SystemAreaResult(f, WriteSpartaDosArea(f.p, SectorHooksFor(f)));
}

int RunMyDos(Front& f, const Options& o) {
  if (!DataFilesFound(f, {"md1x.dat", "md2x.dat"})) return SystemAreaResult(f, false);
  if (const std::optional<int> refused = RefusedOverVolume(f, o)) return *refused;
  StartProgress(f,
                (atari::TrackCount(atari::kMyDosBootTracks) +
                 atari::TrackCount(atari::kMyDosDirectoryTracks)) *
                    kSectorsPerTrack,
                "write");
  return SystemAreaResult(f, WriteMyDosArea(f.p, SectorHooksFor(f)));
}

int RunDrives(Front& f, const Options& o) {
  Program& p = f.p;
  const std::string problem = ChooseDrive(f, o, [&p](int16_t d) {
    std::printf("drive %s: %s\n", DriveLetter(d).c_str(), p.DriveKindText.c_str());
  });
  if (!problem.empty()) {
    std::printf("use none\n");
    Message(f, problem);
    return kExitFailed;
  }
  std::printf("use %s:\n", DriveLetter(p.DriveNum).c_str());
  return kExitGood;
}

}  // namespace varnok::command_mode
