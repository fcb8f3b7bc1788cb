/*
 * Answers diskette BIOS calls by passing them to the medium of the drive addressed. Each call
 * looks its drive up through Find; transfers and formats then build a Geometry from the shared
 * parameter table and the drive's own types. Params() hands that table out by reference, so a
 * caller's change takes effect at the next call. AddDrive has to come first, since a number
 * without a medium counts as no drive.
 */
#include "bios/emulated_bios.h"

namespace disk {

void EmulatedBios::AddDrive(uint8_t drive, uint8_t drive_type, std::unique_ptr<Medium> medium) {
  if (drive >= drives_.size()) return;
  // The DASD type starts at 0, a value SetDasdType refuses, so it stands until the first accepted
  // call. A medium already at this number is destroyed.
  drives_[drive] = Drive{drive_type, 0, std::move(medium)};
}

EmulatedBios::Drive* EmulatedBios::Find(uint8_t drive) {
  if (drive >= drives_.size() || drives_[drive].medium == nullptr) return nullptr;
  return &drives_[drive];
}

// Size code 1 gives 128 << 1 = 256 bytes and code 7 gives 16384; code 8 or more gives 0.
Geometry EmulatedBios::GeometryFor(const Drive& d) const {
  const uint8_t code = params_[kSectorSizeCode];
  return Geometry{
      .sector_size = code <= 7 ? 128 << code : 0,  // no controller knows larger size codes
      .last_sector = params_[kLastSector],
      .rw_gap = params_[kReadWriteGap],
      .format_gap = params_[kFormatGap],
      .fill = params_[kFormatFill],
      .dasd_type = d.dasd_type,
      .drive_type = d.type,
  };
}

uint8_t EmulatedBios::Reset(uint8_t drive) {
  Drive* d = Find(drive);
  if (d == nullptr) return kBadCommand;
  d->medium->Reset();
  return kOk;
}

uint8_t EmulatedBios::ReadSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                  uint8_t count, uint8_t* buffer) {
  Drive* d = Find(drive);
  if (d == nullptr) return kTimeout;  // no drive answers
  if (count == 0) return kBadCommand;
  // Taken once, so one sector size holds for the whole transfer.
  const Geometry g = GeometryFor(*d);
  for (int i = 0; i < count; ++i) {
    const uint8_t status = d->medium->Read(g, cylinder, head, sector + i, buffer);
    if (status != kOk) return status;
    // With 256-byte sectors, a read of 3 from sector 4 puts sectors 4, 5 and 6 at offsets 0, 256
    // and 512. The caller's buffer must hold all of them.
    buffer += g.sector_size;
  }
  return kOk;
}

uint8_t EmulatedBios::WriteSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                   uint8_t count, const uint8_t* buffer) {
  Drive* d = Find(drive);
  if (d == nullptr) return kTimeout;
  if (count == 0) return kBadCommand;
  const Geometry g = GeometryFor(*d);
  for (int i = 0; i < count; ++i) {
    const uint8_t status = d->medium->Write(g, cylinder, head, sector + i, buffer);
    // Sectors written before the failure are not undone.
    if (status != kOk) return status;
    buffer += g.sector_size;
  }
  return kOk;
}

uint8_t EmulatedBios::VerifySectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                    uint8_t count) {
  Drive* d = Find(drive);
  if (d == nullptr) return kTimeout;
  if (count == 0) return kBadCommand;
  const Geometry g = GeometryFor(*d);
  for (int i = 0; i < count; ++i) {
    const uint8_t status = d->medium->Verify(g, cylinder, head, sector + i);
    if (status != kOk) return status;
  }
  return kOk;
}

uint8_t EmulatedBios::FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                                  const AddressField* fields) {
  Drive* d = Find(drive);
  if (d == nullptr) return kTimeout;
  // The count goes on as given, zero included, unlike in the transfers.
  return d->medium->Format(GeometryFor(*d), cylinder, head, count, fields);
}

uint8_t EmulatedBios::GetDriveParams(uint8_t drive, uint8_t& drive_type, uint8_t& drive_count) {
  // The count is set even when the drive is refused: with only drive 1 present, asking for drive 0
  // gives count 1, type 0 and kBadCommand.
  drive_count = 0;
  for (const Drive& d : drives_) {
    if (d.medium != nullptr) ++drive_count;
  }
  drive_type = 0;
  // A machine without floppy drives answers with a count of 0; otherwise a drive number that
  // has no drive is refused.
  if (drive_count == 0) return kOk;
  Drive* d = Find(drive);
  if (d == nullptr) return kBadCommand;
  drive_type = d->type;
  return kOk;
}

uint8_t EmulatedBios::SetDasdType(uint8_t drive, uint8_t dasd_type) {
  Drive* d = Find(drive);
  if (d == nullptr) return kBadCommand;
  if (dasd_type < 1 || dasd_type > 4) return kBadCommand;  // the type in force stays
  d->dasd_type = dasd_type;
  return kOk;
}

// The drive keeps ownership, so the pointer is good only until AddDrive replaces that drive.
Medium* EmulatedBios::MediumOf(uint8_t drive) {
  Drive* d = Find(drive);
  return d == nullptr ? nullptr : d->medium.get();
}

std::string EmulatedBios::OperationEnded() {
  std::string problems;
  for (Drive& d : drives_) {
    if (d.medium == nullptr) continue;
    // Each medium present is told, even after an earlier one reported a problem; the texts are
    // joined with a space.
    std::string problem = d.medium->OperationEnded();
    if (!problem.empty()) problems += (problems.empty() ? "" : " ") + problem;
  }
  return problems;
}

}  // namespace disk
