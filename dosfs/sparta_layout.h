// The SpartaDOS 2.x/3.x (and BW-DOS) layout, field by field, on volumes of 128- or 256-byte
// sectors and any count up to 65535.
#pragma once

#include <cstdint>

namespace varnok::dosfs::sparta {

// Offsets in the volume record, sector 1.
enum VolumeRecord : int {
  kBootFlag = 0,         // OS boot flag
  kBootSectors = 1,      // sectors the OS loads at boot
  kLoadAddress = 2,      // 2 bytes: where they are loaded
  kInitAddress = 4,      // 2 bytes: DOSINI, called after a boot that succeeded
  kBootJump = 6,         // JMP opcode; the OS calls load address + 6
  kBootJumpTarget = 7,   // 2 bytes: its target; the low byte 80h marks SpartaDOS
  kMainDirMap = 9,       // 2 bytes: first sector map of the main directory
  kTotalSectors = 11,    // 2 bytes
  kFreeSectors = 13,     // 2 bytes
  kBitmapSectors = 15,   // number of bitmap sectors
  kFirstBitmap = 16,     // 2 bytes: first bitmap sector
  kDataSearch = 18,      // 2 bytes: where the search for a free data sector starts
  kDirSearch = 20,       // 2 bytes: where the search for a free directory sector starts
  kVolumeName = 22,      // 8 characters, blank padded
  kTracks = 30,          // tracks; bit 7 would mean two sides
  kSectorSizeCode = 31,  // 80h = 128-byte sectors, 00h = 256
  kVersion = 32,         // file system version
  kSequence = 38,        // volume sequence number, one up for every change
  kRandom = 39,          // volume random number
  kBootFileMap = 40,     // 2 bytes: sector map of the file loaded at boot, 0 = none
};
inline constexpr uint8_t kSignature = 0x80;  // byte 7
inline constexpr uint8_t kVersion2 = 0x20;   // SpartaDOS 2.x/3.x and BW-DOS
inline constexpr uint8_t kVersionX = 0x21;   // SpartaDOS X
inline constexpr int kVolumeNameBytes = 8;
inline constexpr uint8_t kSizeCode128 = 0x80;  // byte 31
inline constexpr uint8_t kSizeCode256 = 0x00;
inline constexpr uint8_t kTwoSides = 0x80;  // byte 30's bit 7
// Where BW-DOS's ERASE sets the searches (bytes 18-21), whatever it erased.
inline constexpr int kEraseDataSearch = 45;
inline constexpr int kEraseDirSearch = 2;
// Bytes 33-36 as BW-DOS's own FORMAT leaves them.
inline constexpr uint8_t kBwDosMark[] = {0x06, 0x01, 0xFF, 0xFF};
inline constexpr int kBwDosMarkOffset = 33;

// A sector map: links, then the file's data sectors in order (0: a sector of zeros).
enum SectorMap : int {
  kNextMap = 0,      // 2 bytes: next map sector, 0 = none
  kPreviousMap = 2,  // 2 bytes: previous map sector, 0 in the first
  kMapEntries = 4,   // 2 bytes each, to the end of the sector: 62 on 128 bytes, 126 on 256
};

// A directory record, 23 bytes; the first record of a directory is its header.
enum DirRecord : int {
  kStatus = 0,    // status bits below (header: 28h, or 00h as BW-DOS's FORMAT leaves it)
  kFirstMap = 1,  // 2 bytes: first sector map of the file (header: of the parent directory)
  kLength = 3,    // 3 bytes: length in bytes (header: of the directory, header included)
  kName = 6,      // 8 characters and 3 of extension, blank padded (header: 11 characters)
  kDate = 17,     // day, month, year
  kTime = 20,     // hours, minutes, seconds
  kRecordBytes = 23,
};
enum Status : uint8_t {
  kProtected = 0x01,
  kInUse = 0x08,
  kDeleted = 0x10,
  kSubdirectory = 0x20,
};
inline constexpr uint8_t kHeaderStatus = kInUse | kSubdirectory;  // 28h

}  // namespace varnok::dosfs::sparta
