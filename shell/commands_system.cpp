// The commands on the DOS system areas and the drives: sparta, mydos and drives.
#include <cstdio>
#include <string>

#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "runtime/file_channel.h"
#include "shell/command_runners.h"
#include "shell/commands.h"

namespace varnok::command_mode {

using atari::kSectorsPerTrack;

namespace {

int SystemAreaResult(Front& f, bool written) {
  rt::CloseFile(f.p.rt);
  EndProgress(f);
  if (interrupted) return Interrupted(f, "the system area is written only in part");
  // Each step is a sector tried; the failed ones were not written.
  Result(f, "sectors", f.done - f.failures);
  Result(f, "errors", f.failures);
  return StatusOf(written);
}

}  // namespace

int RunSparta(Front& f, const Options&) {
  StartProgress(f, atari::TrackCount(atari::kSpartaDataTracks) * kSectorsPerTrack, "write");
  const bool written = WriteSpartaDosArea(f.p, SectorHooksFor(f));
  return SystemAreaResult(f, written);
}

int RunMyDos(Front& f, const Options&) {
  StartProgress(f,
                (atari::TrackCount(atari::kMyDosBootTracks) +
                 atari::TrackCount(atari::kMyDosDirectoryTracks)) *
                    kSectorsPerTrack,
                "write");
  const bool written = WriteMyDosArea(f.p, SectorHooksFor(f));
  return SystemAreaResult(f, written);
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
