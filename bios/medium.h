// A medium in a drive of the emulated BIOS: an image file, or a LibDsk drive or image.
// It sees sector contents as the drive stores them (complemented relative to the Atari's view)
// and reports INT 13h status codes. The geometry of every call comes from the BIOS's parameter
// table at that moment; a sector the medium cannot hold in that geometry is 04h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bios/atari_geometry.h"
#include "bios/bios.h"

namespace disk {

struct Geometry {
  int sector_size;     // 128 << table byte 3
  int last_sector;     // table byte 4
  uint8_t rw_gap;      // table byte 5
  uint8_t format_gap;  // table byte 7
  uint8_t fill;        // table byte 8
  uint8_t dasd_type;   // last DASD type set for the drive (0 before any)
  uint8_t drive_type;  // the drive's type code 1-4
};

// How a medium uses its file.
struct MediumAccess {
  // Never opened for writing: writes and formats fail with 03h, and no image is ever made.
  bool read_only = false;
  // Takes the lock on the file (LockForRun) and on any file put in its place. False for a file
  // a drive of this program holds locked already, which another lock of ours would not get.
  bool lock = true;
};

class Medium {
 public:
  virtual ~Medium() = default;
  virtual uint8_t Read(const Geometry& g, int cylinder, int head, int sector, uint8_t* out) = 0;
  // Returns success only when the sector is durably stored.
  virtual uint8_t Write(const Geometry& g, int cylinder, int head, int sector,
                        const uint8_t* in) = 0;
  virtual uint8_t Verify(const Geometry& g, int cylinder, int head, int sector) = 0;
  virtual uint8_t Format(const Geometry& g, int cylinder, int head, int count,
                         const AddressField* fields) = 0;
  virtual void Reset() {}
  // Takes the exclusive lock on the medium's file for the whole run (see image_lock.h); empty
  // when it holds it, else a message for the start-up.
  virtual std::string LockForRun() { return {}; }
  // See DisketteBios::OperationEnded.
  virtual std::string OperationEnded() { return {}; }

  // Access by Atari sector number, for the file systems of every density (the BIOS disk module
  // moves only double density). The geometry of the Atari disk the medium holds, or nothing
  // when it holds none it can tell (no disk, an unformatted one).
  virtual std::optional<atari::DiskGeometry> AtariGeometry() { return std::nullopt; }
  // Sector n (1 to the geometry's count) as the drive stores it (complemented relative to the
  // Atari's view): atari::SectorBytesOf(geometry, n) bytes. Status codes as for Read and Write;
  // a write reports success only once the sector is durably stored.
  virtual uint8_t ReadNumbered(int /*n*/, uint8_t* /*out*/) { return kBadCommand; }
  virtual uint8_t WriteNumbered(int /*n*/, const uint8_t* /*in*/) { return kBadCommand; }

  // Grouped writes, for a run of changes that orders them itself: with `each` false a write
  // reports success once the medium has its bytes (a kill of the program keeps them), and only
  // Sync makes them durable; with `each` true (the default) every write is durable before it
  // reports success again, and what was written before is synced first. A medium whose writes
  // are durable at once (a real disk, a working copy saved at the end) ignores both.
  virtual void SyncEachWrite(bool /*each*/) {}
  // Every write so far durable before any later one: 0, or the status of the failure.
  virtual uint8_t Sync() { return kOk; }
  // Sectors `first` to first + count - 1, each of SectorBytesOf bytes one after the other in
  // `in`: where the medium can, as one write that a kill leaves all old or all new (an image
  // file); else one by one, stopping at the first failure.
  virtual uint8_t WriteNumberedRun(int first, int count, const uint8_t* in) {
    const std::optional<atari::DiskGeometry> g = AtariGeometry();
    if (!g) return kBadCommand;
    for (int n = first; n < first + count; ++n) {
      if (const uint8_t status = WriteNumbered(n, in)) return status;
      in += atari::SectorBytesOf(*g, n);
    }
    return 0;
  }
};

}  // namespace disk
