// The BIOS disk module: the seven routines through which VARNOK reaches Atari double-density
// disks (tracks 0-39, head 0, sectors 1-18 of 256 bytes). Buffers hold sectors as the Atari
// sees them; only these routines know that the medium stores every byte complemented.
// A routine writes `status` only on failure (with the BIOS code); callers set it to 0 first.
#pragma once

#include <array>
#include <cstdint>

#include "bios/bios.h"
#include "disk/program.h"

namespace varnok {

// Physical order of the sectors on a track laid out by FormatTrack, then the end mark.
inline constexpr std::array<uint8_t, 19> kInterleaveTable = {6, 12, 18, 5, 11, 17, 4, 10, 16,  3,
                                                             9, 15, 2,  8, 14, 1,  7, 13, 0xFF};

// Sets the DASD type, saves table bytes 0-9 into `save`, writes the Atari values into bytes
// 3 (256-byte sectors), 4 (sectors per track), 5 (gap 0Bh) and 7 (format gap 18h), resets.
void PatchDiskParams(disk::DisketteBios& bios, int16_t drive, int16_t dasd_type,
                     int16_t sectors_per_track, ParamSaveArea& save);
// Sets the DASD type again, copies `save` back over table bytes 0-9, resets.
void RestoreDiskParams(disk::DisketteBios& bios, int16_t drive, int16_t dasd_type,
                       const ParamSaveArea& save);
// Service 08h: stores the drive count and type always, the status only when the query failed.
void GetDriveParams(disk::DisketteBios& bios, int16_t drive, int16_t& drive_count,
                    int16_t& drive_type, int16_t& status);
void ResetDisk(disk::DisketteBios& bios, int16_t drive);
// Up to five reads with a reset between failed ones, complement, then one verify.
void ReadSector(disk::DisketteBios& bios, int16_t& status, int16_t drive, int16_t track,
                int16_t sector, SectorBuffer& buffer);
// Complement, up to five writes with a reset after every failed one, complement back, verify.
// The buffer is the same on return as on entry.
void WriteSector(disk::DisketteBios& bios, int16_t& status, int16_t drive, int16_t track,
                 int16_t sector, SectorBuffer& buffer);
// One format of the track with the address fields of kInterleaveTable; no retry, no verify.
void FormatTrack(disk::DisketteBios& bios, int16_t& status, int16_t drive, int16_t track);

}  // namespace varnok
