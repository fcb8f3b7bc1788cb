// The LibDsk medium's translations between LibDsk's types and the BIOS's: error codes, data
// rates and geometry. Private to the medium and its test; nothing above the seam includes it.
#pragma once

// clang-format off
#include <cstddef>  // libdsk.h uses size_t without including its header
#include <libdsk.h>
// clang-format on

#include <cstdint>
#include <optional>

#include "bios/atari_geometry.h"
#include "bios/medium.h"

namespace disk {

// The one translation of LibDsk's error codes into INT 13h status codes.
uint8_t StatusForDskError(dsk_err_t err);

// What a DASD type means for the drive: the data rate and whether each cylinder of the disk is
// two steps of the head (40 tracks in an 80-track drive).
struct DasdMedia {
  dsk_rate_t rate;
  bool double_step;
};
DasdMedia MediaFor(uint8_t dasd_type, uint8_t drive_type);

// The LibDsk geometry of an access with the table's geometry `g`, on a disk of `heads` sides
// (which image types without sector IDs need to find a track in the file).
DSK_GEOMETRY LibDskGeometry(const Geometry& g, int heads = 1);

// How an Atari disk of one density lies on the floppy: SD is FM, 18 sectors of 128 bytes a
// track; ED MFM, 26 x 128; DD MFM, 18 x 256; DSDD as DD on both heads. 40 cylinders each.
struct AtariLayout {
  atari::DiskGeometry geometry;
  int recording;  // RECMODE_FM or RECMODE_MFM
  int sectors_per_track;
  int sector_bytes;
  int heads;
};
inline constexpr AtariLayout kDoubleDensityLayout = {atari::kDoubleDensity, RECMODE_MFM, 18, 256,
                                                     1};
// The layout of a sector dump (raw: and its kin) of `bytes`: every sector of the disk.
std::optional<AtariLayout> LayoutOfSectorDump(int64_t bytes);
// The layout of the disk in a real drive or an image with sector IDs, told from the IDs of
// cylinder 0 at `rate`: MFM 256-byte IDs, 18 a track, are DD (DSDD when head 1 has them too),
// MFM 128-byte ones, 26 a track, ED, FM 128-byte ones, 18 a track, SD. Nothing for any other.
std::optional<AtariLayout> ProbeAtariLayout(DSK_PDRIVER drv, dsk_rate_t rate);
// The LibDsk geometry of sectors of the layout, at `rate`.
DSK_GEOMETRY LibDskGeometry(const AtariLayout& layout, dsk_rate_t rate);

}  // namespace disk
