// The disk back of the file systems: sectors through the BIOS disk module, and what `info`
// tells of the disk in a drive. Library dosfs_disk (it needs the disk layer and the data-disk
// header of transfer/); the file systems themselves (dosfs.h, library dosfs) need neither.
#pragma once

#include <cstdint>
#include <memory>

#include "bios/medium.h"
#include "dosfs/dosfs.h"

namespace varnok {
struct Program;
}

namespace varnok::dosfs {

// Sector n through drive p.DriveNum as every operation moves one: Atari mode on for the
// transfer and off after, the module's retries and its verify (disk/sector_steps.h). It uses
// p.Track, p.Sector, p.SectorBuf and p.DiskStatus and leaves them as the last transfer did.
class BiosStore : public SectorStore {
 public:
  explicit BiosStore(Program& p) : p_(p) {}
  // The BIOS disk module moves double-density sectors only.
  atari::DiskGeometry geometry() const override { return atari::kDoubleDensity; }
  int Read(int sector, Sector& out) override;
  int Write(int sector, const Sector& data) override;
  int Sync() override;
  // Through the drive's medium in one write where it holds an image file.
  int WriteRun(int first, std::span<const Sector> data) override;

 private:
  Program& p_;
};

// Sector n of a disk of any geometry straight through its medium (Medium::ReadNumbered), its
// bytes complemented to the Atari's view and back: for the densities the BIOS disk module does
// not move.
class MediumStore : public SectorStore {
 public:
  MediumStore(disk::Medium& medium, atari::DiskGeometry g) : medium_(medium), geometry_(g) {}
  atari::DiskGeometry geometry() const override { return geometry_; }
  int Read(int sector, Sector& out) override;
  int Write(int sector, const Sector& data) override;
  int Sync() override { return medium_.Sync(); }
  int WriteRun(int first, std::span<const Sector> data) override;

 private:
  disk::Medium& medium_;
  atari::DiskGeometry geometry_;
};

// The store of the disk in drive p.DriveNum: its medium's own access when the medium holds an
// Atari disk of another geometry than double density, else the BIOS disk module (a missing or
// unformatted disk answers there as it does).
std::unique_ptr<SectorStore> DriveStore(Program& p);

enum class DiskKind {
  kUnformatted,  // sector 1 cannot be found (02h address mark or 04h sector not found)
  kUnreadable,   // another read failure (no disk 80h, CRC errors); see `status`
  kBlank,        // every sector reads and holds one byte value throughout (a fresh format)
  kDataDisk,     // a data disk: its header sector holds a count and a CRC
  kDosVolume,    // a MyDOS, Atari DOS 2.0D or SpartaDOS volume (see `volume`)
  kUnknown,      // readable, but none of these
};

struct DiskInfo {
  DiskKind kind = DiskKind::kUnknown;
  int sector = 0;            // kUnformatted, kUnreadable: the sector that failed
  int status = 0;            // and its INT 13h status
  int32_t header_count = 0;  // kDataDisk: the byte count and CRC-16 its header holds
  int32_t header_crc = 0;
  Identity volume;  // kDosVolume
};
// Reads as little as it can: sector 1, the data disk's header sector, the VTOC; the whole disk
// only to call it blank, and without `tell_blank` not even that (a blank disk is kUnknown).
DiskInfo DescribeDisk(SectorStore& store, const Hooks& hooks = {}, bool tell_blank = true);

}  // namespace varnok::dosfs
