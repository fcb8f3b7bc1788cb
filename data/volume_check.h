// Checkers of the two file systems, reading a disk as the DOS would; they share nothing with the
// code that builds the volumes. They serve the data files' tests and, on the 720 sectors of an
// image, a test of what menu letters G and H leave on a disk.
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
  std::string name;            // "NAME.EXT", without the blanks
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

// Checks a SpartaDOS 2.x/3.x volume of 720 double-density sectors: the volume record, a boot
// that fails at once (SEC, RTS where it lands), the bitmap against the free count, the main
// directory and its subdirectories with every file's maps and data sectors, that all of them lie
// in `written` and are marked used, that no sector belongs to two of them and that no used
// sector belongs to none.
VolumeCheck CheckSpartaVolume(const AtariDisk& disk,
                              std::span<const SectorRange> written = kSpartaWritten);

// Checks a MyDOS volume of 720 double-density sectors: the boot sector ('M', no DOS.SYS, a boot
// that fails at once), the VTOC against its free count, the directory in 361-368 with bytes
// 128-255 zero, every file's chain (its number in each sector, the links, the byte counts, the
// sector count), and the same placement and used-bit rules as above.
VolumeCheck CheckMyDosVolume(const AtariDisk& disk,
                             std::span<const SectorRange> written = kMyDosWritten);

}  // namespace varnok::data
