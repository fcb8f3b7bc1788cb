// The commands on the disk as a whole: verify, format, image, restore and compare.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "bios/atari_geometry.h"
#include "bios/drive_media.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "diskops/diskops.h"
#include "runtime/file_channel.h"
#include "runtime/signals.h"
#include "shell/command_runners.h"
#include "shell/commands.h"
#include "shell/pc_output.h"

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
    NoteStatus(f, q.DiskStatus);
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
  // Standard output takes the image as a file named without .atr would: the sectors alone.
  const bool to_standard_output = o.operands[0] == "-";
  PcOutput out;
  OutputSink sink;
  if (!OpenOutputSink(f, o.operands[0], out, sink)) return kExitFailed;
  if (!to_standard_output && !BeginImageFile(p)) {
    FailPcOutput(f, out);
    return kExitFailed;
  }
  StartProgress(f, atari::kSectors, "read");
  ImageResult result = CopyDiskToImage(p, SectorHooksFor(f), sink);
  EndProgress(f);
  const int32_t bytes = to_standard_output ? result.bytes : CloseImageFile(p, result);
  if (result.stopped) {
    DiscardPcOutput(f, out);
    return Interrupted(
        f, to_standard_output ? "standard output keeps the sectors read" : UnchangedText(out));
  }
  Result(f, "bytes", bytes);
  Result(f, "errors", p.ErrorCount);
  const bool good = p.ErrorCount == 0 && bytes == atari::kXfdBytes && !result.write_failed;
  if (to_standard_output) return StatusOf(good);
  return StatusOf(EndPcOutput(f, out, good, !result.write_failed, "what was read"));
}

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// The image IMAGE names, opened as a drive's disk is but only read; null with the message given
// when it cannot be used (`nothing` says what was then not done), or when it is the used drive's
// own image and `not_the_drives_own`.
std::unique_ptr<disk::DisketteBios> OpenSourceImage(Front& f, const std::string& spec,
                                                    const char* nothing, bool not_the_drives_own) {
  const std::optional<disk::MediumName> image = disk::NameMedium(spec);
  if (!image) {
    Message(f, disk::UnknownMediumProblem(spec) + "; " + nothing);
    return nullptr;
  }
  if (not_the_drives_own && SameFile(image->file, DriveImagePath(f.command_line, f.p.DriveNum))) {
    Message(f,
            spec + " is the image of drive " + DriveLetter(f.p.DriveNum) + ": itself; " + nothing);
    return nullptr;
  }
  std::string problem;
  std::unique_ptr<disk::DisketteBios> source =
      OpenImageToRestore(*image, DriveImagePaths(f.command_line), problem);
  if (source == nullptr) Message(f, problem + "; " + nothing);
  return source;
}

// After a walk over the image: what the image's medium says at the end of it (that it was
// replaced meanwhile, say), and the sector of it that could not be read; the image is let go.
// False when the walk cannot count as done.
bool SourceWalkDone(Front& f, const std::string& spec, std::unique_ptr<disk::DisketteBios>& source,
                    int16_t read_status, const char* what_stays) {
  // The drive's image may be a LibDsk copy not saved yet, which a signal's cleanups save: they
  // wait until the image is let go.
  rt::ExitCleanupsHeld held;
  const std::string problem = source->OperationEnded();
  source.reset();
  if (!problem.empty()) Message(f, spec + ": " + problem);
  if (read_status == 0) return problem.empty();
  Message(f, spec + ": " + SectorName(f.p.Track, f.p.Sector) + ": read failed, BIOS status " +
                 StatusText(read_status) + "; " + what_stays);
  return false;
}

}  // namespace

int RunRestore(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  const std::string& spec = o.operands[0];
  std::unique_ptr<disk::DisketteBios> source = OpenSourceImage(f, spec, "nothing written", true);
  if (source == nullptr) return kExitFailed;
  if (o.format) {
    AtariModeOn(p, p.DriveNum, p.DasdType);
    const int32_t failed = FormatAllTracks(f);
    AtariModeOff(p, p.DriveNum, p.DasdType);
    if (StopAsked(f)) return Interrupted(f, "no sector of the image was written");
    if (failed != 0) {
      Message(f, "the disk could not be formatted; no sector of the image was written");
      Result(f, "errors", failed);
      return kExitFailed;
    }
  }
  StartProgress(f, atari::kSectors, "write");
  const RestoreResult result = RestoreImageSectors(p, *source, SectorHooksFor(f));
  EndProgress(f);
  const bool read = SourceWalkDone(f, spec, source, result.read_status,
                                   "that sector and the ones after it "
                                   "are as they were");
  if (result.stopped) return Interrupted(f, "the sectors after it are as they were");
  if (result.read_status != 0) return kExitFailed;
  Result(f, "sectors", result.sectors);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0 && read);
}

int RunCompare(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  const std::string& spec = o.operands[0];
  std::unique_ptr<disk::DisketteBios> source = OpenSourceImage(f, spec, "nothing compared", false);
  if (source == nullptr) return kExitFailed;
  StartProgress(f, atari::kSectors, "read");
  const CompareResult result =
      CompareDiskWithImage(p, *source, SectorHooksFor(f), [&f](const SectorDifference& d) {
        Message(f, SectorName(d.track, d.sector) + ": differs from the image in " +
                       std::to_string(d.bytes) + " of " + std::to_string(d.sector_bytes) +
                       " bytes, the first at byte " + std::to_string(d.first_byte));
      });
  EndProgress(f);
  const bool read =
      SourceWalkDone(f, spec, source, result.read_status, "the sectors after it were not compared");
  if (result.stopped) return Interrupted(f, "the disk and the image are only read");
  if (result.read_status != 0) return kExitFailed;
  Result(f, "sectors", result.sectors);
  Result(f, "differ", result.differ);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(result.sectors == atari::kSectors && result.differ == 0 && read);
}

}  // namespace varnok::command_mode
