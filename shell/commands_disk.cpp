// The commands on the disk as a whole: verify, format, image, restore and compare.
#include <filesystem>
#include <string>
#include <system_error>

#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "diskops/diskops.h"
#include "runtime/file_channel.h"
#include "shell/command_runners.h"
#include "shell/commands.h"

namespace varnok::command_mode {

using atari::kSectorsPerTrack;
using atari::kTracks;

int RunVerify(Front& f, const Options& o) {
  Program& p = f.p;
  const int16_t start_track = o.operands.empty() ? 0 : *TrackNumber(o.operands[0]);
  StartProgress(f, (kTracks - start_track) * kSectorsPerTrack, "read");
  VerifySectors(p, start_track, SectorHooksFor(f));
  EndProgress(f);
  if (StopAsked(f)) return Interrupted(f, "the disk is only read");
  if (p.ErrorCount > 10) {
    Message(f, "more than 10 errors: the verify stopped after " + std::to_string(f.done) + " of " +
                   std::to_string(f.total) + " sectors");
  }
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0);
}

namespace {

// Formats every track; one progress step and, for a failed track, one message per track.
int32_t FormatAllTracks(Front& f) {
  Program& p = f.p;
  StartProgress(f, kTracks, "format");
  int32_t failed = 0;
  SectorHooks hooks = SectorHooksFor(f);
  hooks.sector_done = [&f, &failed](bool) {
    const Program& q = f.p;
    if (q.DiskStatus != 0) {
      ++failed;
      Message(f, "track " + std::to_string(q.Track) + ": format failed, BIOS status " +
                     StatusText(q.DiskStatus));
    }
    Step(f, q.Track, true);
  };
  FormatTracks(p, p.DriveNum, hooks);
  EndProgress(f);
  return failed;
}

}  // namespace

int RunFormat(Front& f, const Options&) {
  const int32_t failed = FormatAllTracks(f);
  if (StopAsked(f)) return Interrupted(f, "the tracks after it are as they were");
  Result(f, "errors", failed);
  return StatusOf(failed == 0);
}

int RunImage(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  p.ErrorCount = 0;
  p.FileSpec = o.operands[0];
  if (RefusedAsDriveImage(f, p.FileSpec)) return kExitFailed;
  if (!CreateImageFile(p)) {
    rt::CloseFile(p.rt);
    return kExitFailed;
  }
  StartProgress(f, atari::kSectors, "read");
  ImageResult result = CopyDiskToImage(p, SectorHooksFor(f));
  EndProgress(f);
  const int32_t bytes = CloseImageFile(p, result);
  if (result.stopped) return Interrupted(f, p.FileSpec + " keeps the sectors read");
  Result(f, "bytes", bytes);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0 && bytes == atari::kXfdBytes && !result.write_failed);
}

namespace {

// The drive's own image file, for a drive that has one.
std::string DriveImagePath(const Front& f) {
  for (const DriveArg& drive_arg : f.command_line.drives) {
    if (drive_arg.drive != f.p.DriveNum) continue;
    const std::size_t colon = drive_arg.path.find(':');
    return colon == std::string::npos ? drive_arg.path : drive_arg.path.substr(colon + 1);
  }
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

int RunRestore(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  p.FileSpec = o.operands[0];
  if (SameFile(p.FileSpec, DriveImagePath(f))) {
    Message(f, p.FileSpec + " is the image of drive " + DriveLetter(p.DriveNum) +
                   ": itself; nothing written");
    return kExitFailed;
  }
  std::string problem;
  if (!OpenImageToRestore(p, problem)) {
    if (!problem.empty()) Message(f, problem + "; nothing written");
    return kExitFailed;
  }
  if (o.format) {
    AtariModeOn(p, p.DriveNum, p.DasdType);
    const int32_t failed = FormatAllTracks(f);
    AtariModeOff(p, p.DriveNum, p.DasdType);
    if (StopAsked(f)) return Interrupted(f, "no sector of the image was written");
    if (failed != 0) {
      rt::CloseFile(p.rt);
      Message(f, "the disk could not be formatted; no sector of the image was written");
      Result(f, "errors", failed);
      return kExitFailed;
    }
  }
  StartProgress(f, atari::kSectors, "write");
  const RestoreResult result = RestoreImageSectors(p, SectorHooksFor(f));
  EndProgress(f);
  rt::CloseFile(p.rt);
  if (result.stopped) return Interrupted(f, "the sectors after it are as they were");
  Result(f, "sectors", result.sectors);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0 && !result.read_failed);
}

int RunCompare(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  p.FileSpec = o.operands[0];
  std::string problem;
  if (!OpenImageToRestore(p, problem)) {
    if (!problem.empty()) Message(f, problem + "; nothing compared");
    return kExitFailed;
  }
  StartProgress(f, atari::kSectors, "read");
  const CompareResult result =
      CompareDiskWithImage(p, SectorHooksFor(f), [&f](const SectorDifference& d) {
        Message(f, SectorName(d.track, d.sector) + ": differs from the image in " +
                       std::to_string(d.bytes) + " of " + std::to_string(d.sector_bytes) +
                       " bytes, the first at byte " + std::to_string(d.first_byte));
      });
  EndProgress(f);
  rt::CloseFile(p.rt);
  if (result.stopped) return Interrupted(f, "the disk and the image are only read");
  Result(f, "sectors", result.sectors);
  Result(f, "differ", result.differ);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(result.sectors == atari::kSectors && result.differ == 0 && !result.read_failed);
}

}  // namespace varnok::command_mode
