// The diskette BIOS seam: the INT 13h services the BIOS disk module uses, in BIOS terms, and the
// writable diskette parameter table. The emulated BIOS (image files, LibDsk) and the test BIOS
// implement it; nothing above the BIOS disk module knows which one runs.
//
// Numbering: drives 0 = A:, 1 = B:; cylinders (tracks) from 0; heads 0 and 1; sectors from 1.
// Every transfer moves the bytes as they are stored on the medium: complemented relative to the
// Atari's view. Complementing is the BIOS disk module's job, never the BIOS's or a medium's.
// The size of a sector (128 << table byte 3) and the last sector number of a track (byte 4) are
// read from the parameter table at the moment of each call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace disk {

class Medium;

// INT 13h status codes (AH after the call).
enum BiosStatus : uint8_t {
  kOk = 0x00,
  kBadCommand = 0x01,
  kAddressMarkNotFound = 0x02,
  kWriteProtected = 0x03,
  kSectorNotFound = 0x04,
  kDiskChanged = 0x06,
  kOverrun = 0x08,
  kMediaTypeNotFound = 0x0C,
  kCrcError = 0x10,
  kControllerFailure = 0x20,
  kSeekFailure = 0x40,
  kTimeout = 0x80,  // no disk in the drive / drive not ready
};

// The diskette parameter table (INT 1Eh vector), 11 bytes.
enum ParamByte : int {
  kSpecify1 = 0,
  kSpecify2 = 1,
  kMotorOffDelay = 2,
  kSectorSizeCode = 3,  // 0 = 128, 1 = 256, 2 = 512 bytes
  kLastSector = 4,      // last sector number on a track
  kReadWriteGap = 5,
  kDataLength = 6,
  kFormatGap = 7,
  kFormatFill = 8,  // byte written into every sector by a format
  kHeadSettle = 9,
  kMotorStart = 10,
};
using ParamTable = std::array<uint8_t, 11>;
// A standard PC BIOS's table for a 360k drive: 512-byte sectors, 9 per track, fill F6h.
inline constexpr ParamTable kStandardParamTable = {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A,
                                                   0xFF, 0x50, 0xF6, 0x0F, 0x08};

// One entry of the address-field list handed to a track format (service 05h).
struct AddressField {
  uint8_t cylinder;
  uint8_t head;
  uint8_t record;     // the sector number written into the ID field
  uint8_t size_code;  // 1 = 256 bytes
};

class DisketteBios {
 public:
  virtual ~DisketteBios() = default;
  // 00h: resets the controller for the drive (a changed table takes effect, a failed transfer
  // may be tried again).
  virtual uint8_t Reset(uint8_t drive) = 0;
  // 02h: reads `count` sectors from `sector` on into `buffer` (count x sector size bytes).
  virtual uint8_t ReadSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                              uint8_t count, uint8_t* buffer) = 0;
  // 03h: writes `count` sectors. Success means the bytes are on the medium (the image file has
  // them and they are synced), not merely queued.
  virtual uint8_t WriteSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                               uint8_t count, const uint8_t* buffer) = 0;
  // 04h: reads the sectors back without transferring them and reports whether they read cleanly.
  virtual uint8_t VerifySectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                uint8_t count) = 0;
  // 05h: formats one track with `count` sectors carrying `fields` in list order, with the size,
  // gap and fill byte of the parameter table.
  virtual uint8_t FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                              const AddressField* fields) = 0;
  // 08h: the drive's type code (1 = 360k, 2 = 1.2M, 3 = 720k, 4 = 1.44M) and the number of floppy
  // drives. A drive that does not exist gives a non-zero status.
  virtual uint8_t GetDriveParams(uint8_t drive, uint8_t& drive_type, uint8_t& drive_count) = 0;
  // 17h: sets the DASD type for a format (1 = 360k disk in 360k drive, 2 = 360k disk in 1.2M
  // drive).
  virtual uint8_t SetDasdType(uint8_t drive, uint8_t dasd_type) = 0;
  // The writable parameter table every access reads its geometry from.
  virtual ParamTable& Params() = 0;
  // Called when a menu operation ends (and at exit): media that keep changes in memory or in a
  // copy make them durable here. Most media have nothing to do. Returns an empty text, or what
  // could not be saved and where the changes are kept instead.
  virtual std::string OperationEnded() { return {}; }
  // The medium in drive `drive`, for the file systems' access by Atari sector number to disks
  // of other densities, which no BIOS call moves; nullptr where there is none (no such drive, a
  // BIOS without media).
  virtual Medium* MediumOf(uint8_t /*drive*/) { return nullptr; }
};

}  // namespace disk
