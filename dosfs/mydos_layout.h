// The layout of MyDOS and of Atari DOS 2.0S, 2.0D and 2.5, field by field, on every geometry.
#pragma once

#include <cstdint>

#include "bios/atari_geometry.h"

namespace varnok::dosfs::mydos {

// Offsets in sector 1, the first boot sector.
enum BootSector : int {
  kBootFlag = 0,        // OS boot flag byte; 'M' marks MyDOS, 0 on DOS 2.0D
  kBootSectors = 1,     // sectors the OS loads at boot
  kLoadAddress = 2,     // 2 bytes: where they are loaded
  kInitAddress = 4,     // 2 bytes: DOSINI, called after a boot that succeeded
  kBootJump = 6,        // JMP opcode; the OS calls load address + 6
  kBootJumpTarget = 7,  // 2 bytes: its target, where the boot code goes on
  kFileBuffers = 9,     // number of file buffers
  kRamDiskUnit = 10,    // RAM-disk unit, 0 = none
  kDefaultDrive = 11,   // default drive number
  kDosEnd = 12,         // 2 bytes: end of DOS in memory
  kDosFlag = 14,        // 0 = no DOS.SYS on the disk
  kDosSector = 15,      // 2 bytes: first sector of DOS.SYS
  kLinkOffset = 17,     // offset of the link bytes in a data sector (7Dh or FDh: LinkAt)
  kDosLoad = 18,        // 2 bytes: load address of DOS.SYS
};

// The VTOC: sector 360, and on MyDOS's larger disks the sectors below it (359, 358, ...).
inline constexpr int kVtocSector = 360;
enum Vtoc : int {
  kDosCode = 0,  // 2: the DOS 2 format; MyDOS writes more on large disks (MyDosCode)
  kTotal = 1,    // 2 bytes: usable sectors
  kFree = 3,     // 2 bytes: free sectors
  // Sector n is bit 80h >> n % 8 of byte 10 + n / 8 of the VTOC's sectors taken as one run of
  // bytes (360 whole, then 359 whole, ...); a set bit means free.
  kBitmap = 10,
};
inline constexpr uint8_t kDos2Code = 2;
inline constexpr int kDos2Total = 707;  // 720 less sectors 1-3, 360-368 and 720 (no bit for it)

// VTOC byte 0 as MyDOS's I(nitialize) writes it on a disk of `g`: 2, or 3 on a disk of 1024
// sectors or more (16-bit links), or 3 and up when the bitmap outgrows the first 256 bytes of
// the VTOC (its 'page'; on 128-byte sectors 360 and 359 together): 3 + the page of the last
// sector's bit.
constexpr int MyDosCode(atari::DiskGeometry g) {
  const int byte = (g.sectors + 8 * kBitmap) / 8;
  const int page = byte / 256;
  if (page != 0 || (g.sector_bytes == 128 && byte >= 128)) return page + 3;
  return g.sectors >= 1024 ? 3 : kDos2Code;
}
// The sectors of a VTOC of code `code` (360 and those below it): one for code 2; else on
// 256-byte sectors code - 2, on 128-byte sectors 2 * code - 4, as MyDOS counts them.
constexpr int VtocSectorCount(int code, int sector_bytes) {
  if (code <= kDos2Code) return 1;
  return sector_bytes == 128 ? 2 * code - 4 : code - 2;
}
// MyDOS's usable sectors on a disk of `g`: all but 1-3, the VTOC's and the directory's 361-368
// (sector 720 and every sector to the last are usable).
constexpr int MyDosTotal(atari::DiskGeometry g) {
  return g.sectors - atari::kBootSectors - VtocSectorCount(MyDosCode(g), g.sector_bytes) - 8;
}

// Atari DOS 2.5 on enhanced density (1040 x 128): the VTOC in 360 holds sectors 0-719 and their
// free count; the VTOC2 in 1024 holds 720-1023. 720 stays used, 1024-1040 are never used (its
// links have 10 bits).
inline constexpr atari::DiskGeometry kDos25Geometry = atari::kEnhancedDensity;
inline constexpr int kVtoc2Sector = 1024;
enum Vtoc2 : int {
  kVtoc2Copy = 0,     // 84 bytes: a copy of the VTOC's bitmap of sectors 48-719 (its bytes 16-99)
  kVtoc2Bitmap = 84,  // 38 bytes: sectors 720-1023, sector n in byte 84 + (n - 720) / 8
  kVtoc2Free = 122,   // 2 bytes: free sectors among 720-1023
};
inline constexpr int kVtoc2CopyFrom = 16;  // the VTOC byte the copy starts at (sector 48)
inline constexpr int kVtoc2CopyBytes = 84;
inline constexpr int kVtoc2First = 720;  // the first sector the VTOC2 holds
inline constexpr int kDos25Last = 1023;  // the last sector DOS 2.5 uses
inline constexpr int kDos25Total = 1010;

// A directory: 8 sectors of 8 entries of 16 bytes, in the first 128 bytes of each sector.
inline constexpr int kMainDirectory = 361;
inline constexpr int kDirSectors = 8;
inline constexpr int kEntriesPerSector = 8;
inline constexpr int kEntries = kDirSectors * kEntriesPerSector;  // 64
inline constexpr int kDirBytesUsed = 128;
// Subdirectories are searched for upward from here.
inline constexpr int kSubdirectorySearch = 369;
enum DirEntry : int {
  kFlags = 0,        // see the flag bits below; 0 ends the directory
  kCount = 1,        // 2 bytes: sectors of the file
  kFirstSector = 3,  // 2 bytes: its first sector
  kName = 5,         // 8 characters and then 3 of extension, blank padded
  kEntryBytes = 16,
};
enum Flag : uint8_t {
  kOpenForOutput = 0x01,
  kDos2File = 0x02,
  kWideLinks = 0x04,  // 16-bit sector links, no file number
  kSubdirectory = 0x10,
  kLocked = 0x20,
  kInUse = 0x40,
  kDeleted = 0x80,
};
inline constexpr uint8_t kClosedFile = kInUse | kDos2File;  // 42h

inline constexpr uint8_t kWideFile = kClosedFile | kWideLinks;  // 46h
// DOS 2.5 on a file that holds a sector above 719 (the DOS reads it as a closed file).
inline constexpr uint8_t kDos25Extended = kOpenForOutput | kDos2File;  // 03h

// A data sector of a file ends in three link bytes, at sector bytes - 3 (LinkAt): the data
// before them, then the link and the count. The offsets below are those of a 256-byte sector.
enum DataSector : int {
  kDataBytes = 253,  // bytes 0-252 hold data
  // File-number links: file number << 2 and bits 8-9 of the next sector; 16-bit links (flag
  // 04h): bits 8-15 of the next sector.
  kLinkHigh = 253,
  kLinkLow = 254,  // bits 0-7 of the next sector, 0 after the last
  kUsed = 255,     // data bytes used, 0-253
};
// Where the link bytes of a sector of `sector_bytes` start: the data bytes it holds.
constexpr int LinkAt(int sector_bytes) { return sector_bytes - 3; }

}  // namespace varnok::dosfs::mydos
