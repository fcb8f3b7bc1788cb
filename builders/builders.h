// Menu letters G, H and I: the SpartaDOS and MyDOS system areas and the whole-disk image, its
// way back onto the disk and its check against the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/drive_media.h"
#include "disk/program.h"
#include "disk/sector_steps.h"
#include "dosfs/dosfs.h"

namespace varnok {

// Where the data files ship, for the program at `program`: data/ beside it (the build tree),
// then `installed_data_dir` taken from the program's directory (an install, wherever it was
// moved to).
std::vector<std::string> DataDirsOfProgram(const std::filesystem::path& program,
                                           const std::filesystem::path& installed_data_dir);
// Where a data file is opened from: the current directory, without regard to case, then each
// of p.DataDirs the same way; the name itself when none has it.
std::string FindDataFile(const Program& p, std::string_view name);
// Where FindDataFile looks, in its order, for a message about a file found nowhere: "the
// current directory, then data, then /usr/share/varnok (any case)".
std::string DataFilePlaces(const Program& p);
// Makes the data file `name` the open file 1 for reading records; true on success.
bool OpenDataFile(Program& p, std::string_view name);
// Copies 256-byte records of file 1 to every sector of tracks first..last; stops at the first
// failed sector. Leaves DiskStatus 0 when every sector was written. True when every sector was
// written (no failure and no stop).
bool WriteDataTracks(Program& p, int16_t first_track, int16_t last_track, const SectorHooks& hooks);
// The menu's copy: the progress line after every sector.
void WriteDataTracks(Program& p, int16_t first_track, int16_t last_track);
void WriteSpartaDos(Program& p);
void WriteMyDos(Program& p);
void MakeXfdImage(Program& p);

// The sector work the menu operations and the commands share. The system-area writers return
// true when every sector was written; a stop (hooks.Stop()) before a sector counts as failure.
// Their notes are the stage lines the menu prints.
bool WriteSpartaDosArea(Program& p, const SectorHooks& hooks);
bool WriteMyDosArea(Program& p, const SectorHooks& hooks);

// The whole-disk image of a double-density disk (bios/atari_geometry.h): Atari sectors 1-3 keep
// their first 128 bytes.
struct ImageResult {
  int32_t bytes = 0;          // sector bytes handed to the image file
  bool stopped = false;       // hooks.Stop() ended the reading early
  bool write_failed = false;  // the file took no more bytes (reported through the trap)
};
// Creates or empties p.FileSpec as file 1 in binary mode, with the ATR header for an .atr name.
// False when the trap has reported a failure.
bool CreateImageFile(Program& p);
// The 16-byte ATR header of an image of geometry `g`: its sector size and its data bytes (sectors
// 1-3 of 128 bytes) in paragraphs.
std::array<uint8_t, atari::kAtrHeaderBytes> AtrHeaderOf(atari::DiskGeometry g);
// The start of the image of a disk of geometry `g` in the open file 1: the ATR header when
// p.FileSpec ends in .atr.
bool BeginImageFile(Program& p, atari::DiskGeometry g = atari::kDoubleDensity);
// Reads every sector into the open file 1 in order; a sector that fails to read keeps its place
// with what the read left in the buffer and counts in ErrorCount.
ImageResult CopyDiskToImage(Program& p, const SectorHooks& hooks);
// Where the image's bytes go: file 1 for the menu, standard output for a command. False when they
// could not all be written (the failure has been reported).
using ImageSink = std::function<bool(const uint8_t* bytes, std::size_t n)>;
// The same into `sink`.
ImageResult CopyDiskToImage(Program& p, const SectorHooks& hooks, const ImageSink& sink);
// Closes file 1 and returns the sector bytes the image file of a disk of geometry `g` holds.
int32_t CloseImageFile(Program& p, ImageResult& result,
                       atari::DiskGeometry g = atari::kDoubleDensity);

// The way back: every sector of an image onto the disk, each write checked as the BIOS module
// does; ErrorCount counts the failed sectors. A stop comes before a sector; giving up
// (hooks.GiveUp()) after a failed one.
struct RestoreResult {
  int32_t sectors = 0;  // sectors written: the BIOS reported them good
  bool stopped = false;
  // Non-zero: the image's sector at Track and Sector (Atari sector read_sector) could not be
  // read, with this BIOS status; the walk ended there, before that sector reached the disk.
  int16_t read_status = 0;
  int read_sector = 0;
};
// The image `image` names (any medium a drive takes: .atr, .xfd, TYPE:PATH, a LibDsk
// extension), opened as a drive's is, with the start-up's checks, but only read (never opened
// for writing, never made), as drive A: of a BIOS of its own in Atari mode. `drive_images` are
// the files this run's drives hold: one of them is locked by its drive already. Null with
// `problem` saying why it cannot be used.
std::unique_ptr<disk::DisketteBios> OpenImageToRestore(const disk::MediumName& image,
                                                       const std::vector<std::string>& drive_images,
                                                       std::string& problem);
// Every sector of `source` (OpenImageToRestore) onto the disk in p.DriveNum.
RestoreResult RestoreImageSectors(Program& p, disk::DisketteBios& source, const SectorHooks& hooks);

// The check of a backup or a restore: every sector of the disk read and compared with the image
// in `source` (OpenImageToRestore), the disk and the image only read.
struct CompareResult {
  int32_t sectors = 0;  // sectors read from the disk and compared
  int32_t differ = 0;   // of those, the ones whose bytes are not the image's
  bool stopped = false;
  int16_t read_status = 0;  // as RestoreResult's
  int read_sector = 0;
};
// A sector of the disk that is not the image's.
struct SectorDifference {
  int16_t track;  // double density: where the sector is
  int16_t sector;
  int number;        // its Atari number
  int first_byte;    // the first byte that differs, 0-based
  int bytes;         // how many of the compared bytes differ
  int sector_bytes;  // the bytes compared: 128 for Atari sectors 1-3, else the geometry's
};
// Reads Atari sectors 1-720 in order; ErrorCount counts those that fail to read, which are not
// compared. A sector that differs is handed to `differs` before hooks.SectorDone. A stop comes
// before a sector.
CompareResult CompareDiskWithImage(Program& p, disk::DisketteBios& source, const SectorHooks& hooks,
                                   const std::function<void(const SectorDifference&)>& differs);

// The geometry of the disk in the image `source` (OpenImageToRestore) holds: what its medium
// says, or double density, which the BIOS reads.
atari::DiskGeometry ImageGeometry(disk::DisketteBios& source);
// The medium of that image, for the store of a disk of another density (dosfs::MediumStore).
disk::Medium& ImageMedium(disk::DisketteBios& source);

// The same whole-disk walks for a disk of another density, which the BIOS disk module does not
// move: the drive's disk and the image through sector stores, by Atari sector number, with
// every sector's own bytes (sectors 1-3: 128). The disk and the image have one geometry.
// ErrorCount counts the disk's failed sectors, as above; the results' Track and Sector are not
// used (0), read_sector names the image's sector that could not be read.
struct NumberedHooks {
  std::function<bool()> stop;                          // before each sector: true ends the walk
  std::function<void(int n, int status)> sector_done;  // after the disk's transfer of sector n
  std::function<bool(int status)> give_up;             // after a failed write: true ends it
  bool Stop() const { return stop && stop(); }
  void SectorDone(int n, int status) const {
    if (sector_done) sector_done(n, status);
  }
  bool GiveUp(int status) const { return give_up && give_up(status); }
};
ImageResult CopyStoreToImage(Program& p, dosfs::SectorStore& disk, const NumberedHooks& hooks,
                             const ImageSink& sink);
RestoreResult RestoreStoreSectors(Program& p, dosfs::SectorStore& disk, dosfs::SectorStore& image,
                                  const NumberedHooks& hooks);
CompareResult CompareStoreWithImage(Program& p, dosfs::SectorStore& disk, dosfs::SectorStore& image,
                                    const NumberedHooks& hooks,
                                    const std::function<void(const SectorDifference&)>& differs);

}  // namespace varnok
