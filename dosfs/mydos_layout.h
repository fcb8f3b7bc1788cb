// The MyDOS (and Atari DOS 2.0D) layout on 720 double-density sectors, field by field.
#pragma once

#include <cstdint>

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
  kLinkOffset = 17,     // offset of the link bytes in a data sector (FDh on double density)
  kDosLoad = 18,        // 2 bytes: load address of DOS.SYS
};

// The VTOC.
inline constexpr int kVtocSector = 360;
enum Vtoc : int {
  kDosCode = 0,  // 2: the DOS 2 format, which MyDOS keeps on 720 sectors
  kTotal = 1,    // 2 bytes: usable sectors
  kFree = 3,     // 2 bytes: free sectors
  kBitmap = 10,  // sector n is byte 10 + n / 8, mask 80h >> n % 8; a set bit means free
};
inline constexpr uint8_t kDos2Code = 2;
inline constexpr int kMyDosTotal = 708;  // 720 less sectors 1-3 and 360-368
inline constexpr int kDos2Total = 707;   // and less sector 720, which DOS 2.0D cannot reach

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

// A data sector of a file.
enum DataSector : int {
  kDataBytes = 253,  // bytes 0-252 hold data
  kLinkHigh = 253,   // file number << 2 and bits 8-9 of the next sector
  kLinkLow = 254,    // bits 0-7 of the next sector, 0 after the last
  kUsed = 255,       // data bytes used, 0-253
};

}  // namespace varnok::dosfs::mydos
