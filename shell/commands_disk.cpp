// The commands on the disk as a whole: verify, format, image, restore and compare.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "bios/atari_geometry.h"
#include "bios/drive_media.h"
#include "bios/image_medium.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "diskops/diskops.h"
#include "dosfs/disk_back.h"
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

int RunFormat(Front& f, const Options&) {
  const int32_t failed = FormatAllTracks(f);
  if (StopAsked(f)) return Interrupted(f, "the tracks after it are as they were");
  Result(f, "errors", failed);
  return StatusOf(failed == 0);
}

namespace {

// Whether `g` is a geometry an image without a header can be told by (an .xfd of a standard
// size): every one but a hard disk's.
bool HasHeaderlessSize(atari::DiskGeometry g) {
  return g == atari::kSingleDensity || g == atari::kEnhancedDensity || g == atari::kDoubleDensity ||
         g == atari::kDoubleSidedDensity;
}

// The drive's disk as a store of its own geometry, which f.geometry takes.
std::unique_ptr<dosfs::SectorStore> DiskStore(Front& f) {
  std::unique_ptr<dosfs::SectorStore> store = dosfs::DriveStore(f.p);
  f.geometry = store->geometry();
  return store;
}

}  // namespace

int RunImage(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  p.ErrorCount = 0;
  // Standard output takes the image as a file named without .atr would: the sectors alone.
  const bool to_standard_output = o.operands[0] == "-";
  const std::unique_ptr<dosfs::SectorStore> disk = DiskStore(f);
  const atari::DiskGeometry g = f.geometry;
  if ((to_standard_output || !disk::IsAtrPath(o.operands[0])) && !HasHeaderlessSize(g)) {
    Message(f, DriveHolds(f, g) +
                   ", and an image without the ATR header tells only sd, ed, dd and dsdd disks "
                   "by its size: name the image .atr; " +
                   (to_standard_output ? "nothing written" : o.operands[0] + " was not made"));
    return kExitFailed;
  }
  PcOutput out;
  OutputSink sink;
  if (!OpenOutputSink(f, o.operands[0], out, sink)) return kExitFailed;
  if (!to_standard_output && !BeginImageFile(p, g)) {
    FailPcOutput(f, out);
    return kExitFailed;
  }
  StartProgress(f, g.sectors, "read");
  // Double density through the BIOS, as the menu's I reads it; another density by number.
  ImageResult result = g == atari::kDoubleDensity
                           ? CopyDiskToImage(p, SectorHooksFor(f), sink)
                           : CopyStoreToImage(p, *disk, NumberedHooksFor(f), sink);
  EndProgress(f);
  const int32_t bytes = to_standard_output ? result.bytes : CloseImageFile(p, result, g);
  if (result.stopped) {
    DiscardPcOutput(f, out);
    return Interrupted(
        f, to_standard_output ? "standard output keeps the sectors read" : UnchangedText(out));
  }
  Result(f, "bytes", bytes);
  Result(f, "errors", p.ErrorCount);
  const bool good = p.ErrorCount == 0 && bytes == atari::ImageDataBytes(g) && !result.write_failed;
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
      f.open_image(*image, DriveImagePaths(f.command_line), problem);
  if (source == nullptr) Message(f, problem + "; " + nothing);
  return source;
}

// After a walk over the image: what the image's medium says at the end of it (that it was
// replaced meanwhile, say), and the sector of it that could not be read; the image is let go.
// False when the walk cannot count as done.
bool SourceWalkDone(Front& f, const std::string& spec, std::unique_ptr<disk::DisketteBios>& source,
                    int16_t read_status, int read_sector, const char* what_stays) {
  // The drive's image may be a LibDsk copy not saved yet, which a signal's cleanups save: they
  // wait until the image is let go.
  rt::ExitCleanupsHeld held;
  const std::string problem = source->OperationEnded();
  source.reset();
  if (!problem.empty()) Message(f, spec + ": " + problem);
  if (read_status == 0) return problem.empty();
  Message(f, spec + ": " + SectorNameOn(f.geometry, read_sector) + ": read failed, BIOS status " +
                 StatusText(read_status) + "; " + what_stays);
  return false;
}

// The image and the disk it goes onto or is compared with: the image's geometry when it is the
// disk's (`disk_geometry`, which `disk_is` names), else nothing with the refusal said and the
// image let go.
std::optional<atari::DiskGeometry> SameGeometry(Front& f, const std::string& spec,
                                                std::unique_ptr<disk::DisketteBios>& source,
                                                atari::DiskGeometry disk_geometry,
                                                const std::string& disk_is, const char* nothing) {
  const atari::DiskGeometry g = ImageGeometry(*source);
  if (g == disk_geometry) return g;
  {
    rt::ExitCleanupsHeld held;
    source.reset();
  }
  Message(f, spec + " is " + atari::GeometryText(g) + "; " + disk_is + " " +
                 atari::GeometryText(disk_geometry) + "; " + nothing);
  return std::nullopt;
}

// Whether the drive's medium says it holds no formatted disk (a missing image, an unformatted
// floppy): nothing an image could be restored onto. A medium that cannot tell
// (the BIOS alone) is taken as holding one.
bool HoldsNoFormattedDisk(Front& f) {
  disk::Medium* medium = f.p.bios.MediumOf(static_cast<uint8_t>(f.p.DriveNum));
  return medium != nullptr && !medium->AtariGeometry().has_value();
}

// The refusal of a restore onto a disk that is not formatted, before a write fails on each
// sector.
int NoFormattedDisk(Front& f) {
  Message(f, DriveLetter(f.p.DriveNum) +
                 ": holds no formatted disk (restore --format formats it first); nothing written");
  return kExitFailed;
}

}  // namespace

int RunRestore(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  const std::string& spec = o.operands[0];
  std::unique_ptr<disk::DisketteBios> source = OpenSourceImage(f, spec, "nothing written", true);
  if (source == nullptr) return kExitFailed;
  if (!o.format && HoldsNoFormattedDisk(f)) {
    {
      rt::ExitCleanupsHeld held;
      source.reset();
    }
    return NoFormattedDisk(f);
  }
  // The disk the image goes onto: as it is, or double density once --format has made it so.
  const std::string drive = DriveLetter(p.DriveNum) + ":";
  const atari::DiskGeometry disk_geometry =
      o.format ? atari::kDoubleDensity : DiskStore(f)->geometry();
  const std::optional<atari::DiskGeometry> g =
      SameGeometry(f, spec, source, disk_geometry,
                   o.format ? "format makes the disk in " + drive : "the disk in " + drive + " is",
                   "nothing written");
  if (!g) return kExitFailed;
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
  f.geometry = *g;
  StartProgress(f, g->sectors, "write");
  RestoreResult result;
  if (*g == atari::kDoubleDensity) {
    result = RestoreImageSectors(p, *source, SectorHooksFor(f));
  } else {
    const std::unique_ptr<dosfs::SectorStore> disk = DiskStore(f);
    dosfs::MediumStore image(ImageMedium(*source), *g);
    result = RestoreStoreSectors(p, *disk, image, NumberedHooksFor(f));
  }
  EndProgress(f);
  const bool read = SourceWalkDone(f, spec, source, result.read_status, result.read_sector,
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
  const std::unique_ptr<dosfs::SectorStore> disk = DiskStore(f);
  const std::optional<atari::DiskGeometry> g =
      SameGeometry(f, spec, source, f.geometry, "the disk in " + DriveLetter(p.DriveNum) + ": is",
                   "nothing compared");
  if (!g) return kExitFailed;
  StartProgress(f, g->sectors, "read");
  const auto differs = [&f](const SectorDifference& d) {
    Message(f, SectorNameOn(f.geometry, d.number) + ": differs from the image in " +
                   std::to_string(d.bytes) + " of " + std::to_string(d.sector_bytes) +
                   " bytes, the first at byte " + std::to_string(d.first_byte));
  };
  CompareResult result;
  if (*g == atari::kDoubleDensity) {
    result = CompareDiskWithImage(p, *source, SectorHooksFor(f), differs);
  } else {
    dosfs::MediumStore image(ImageMedium(*source), *g);
    result = CompareStoreWithImage(p, *disk, image, NumberedHooksFor(f), differs);
  }
  EndProgress(f);
  const bool read = SourceWalkDone(f, spec, source, result.read_status, result.read_sector,
                                   "the sectors after it were not compared");
  if (result.stopped) return Interrupted(f, "the disk and the image are only read");
  if (result.read_status != 0) return kExitFailed;
  Result(f, "sectors", result.sectors);
  Result(f, "differ", result.differ);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(result.sectors == g->sectors && result.differ == 0 && read);
}

}  // namespace varnok::command_mode
