// Checkers of the volumes the data files hold: the file system read as the DOS reads it (by
// dosfs's check, which must find nothing, not even a harmless note), and on top what the data
// files promise: a boot that fails at once (there is no DOS on the disk), every sector held
// inside the sectors the data files cover. They serve the data files' tests and, on the 720
// sectors of an image, a test of what menu letters G and H leave on a disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "data/atari_disk.h"

namespace varnok::data {

// A file the checker found in a directory, read through its chain or map.
struct CheckedFile {
  std::string name;            // "NAME.EXT" in the main directory, "SUB/NAME.EXT" below it
  std::vector<uint8_t> bytes;  // what the DOS would read
  std::vector<int> sectors;    // every sector it holds: maps first (SpartaDOS), then data
};

struct VolumeCheck {
  std::vector<std::string> problems;  // empty when the volume is sound
  std::vector<CheckedFile> files;
  int free_sectors = 0;           // the volume's free count
  std::vector<int> held_sectors;  // sectors something holds (boot, system, directories,
                                  // files), in increasing order
};

// The sectors the data files cover: "sp.dat" and "md1x.dat" sectors 1-108, "md2x.dat" 343-378.
inline constexpr SectorRange kSpartaWritten[] = {atari::SectorsOf(atari::kSpartaDataTracks)};
inline constexpr SectorRange kMyDosWritten[] = {atari::SectorsOf(atari::kMyDosBootTracks),
                                                atari::SectorsOf(atari::kMyDosDirectoryTracks)};

// A SpartaDOS 2.x/3.x volume of 720 double-density sectors: sound, the volume record as varnok
// writes it (boot flag 0, bytes 33-37 zero, 40 tracks, version 20h, no boot file, a printable
// name), a boot that fails at once, the halves of sectors 1-3 the Atari never reads zero, the
// main directory named MAIN, every held sector inside `written`.
VolumeCheck CheckSpartaVolume(const AtariDisk& disk,
                              std::span<const SectorRange> written = kSpartaWritten);

// A MyDOS volume of 720 double-density sectors: sound, sector 1 with 'M', no DOS.SYS and link
// offset FDh, a boot that fails at once, the VTOC's total 708 and its unused bytes zero, the
// directory sectors' bytes 128-255 zero and nothing after the end of the directory, every held
// sector inside `written`.
VolumeCheck CheckMyDosVolume(const AtariDisk& disk,
                             std::span<const SectorRange> written = kMyDosWritten);

}  // namespace varnok::data
