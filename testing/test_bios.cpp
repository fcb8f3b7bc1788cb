/*
 * Plays a diskette BIOS from memory. Transfers, formats, resets and drive queries first go through
 * Begin, which logs them and may fail them, and sector accesses then pass the checks for drive,
 * protection, injected failures and range before bytes move. Double-density sectors lie in disks_
 * as stored, complemented; a held disk lies in held_ in the Atari's view and is reached through a
 * HeldMedium, which complements on the way. Both paths share the log, the failure map and the
 * protection flags. A successful track format drops the held disk and so opens disks_ again.
 */
#include "testing/test_bios.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace disk {
namespace {

using atari::kSectorsPerTrack;
using atari::kTracks;
constexpr int kSectorSize = atari::kSectorBytes;  // the only size the in-memory disks hold

}  // namespace

TestBios::TestBios(std::vector<uint8_t> drive_types) : drive_types_(std::move(drive_types)) {
  // A drive exists when disks_ has its number as a key, while GetDriveParams goes by drive_types_;
  // filling one entry per type keeps the two in step.
  for (size_t d = 0; d < drive_types_.size(); ++d) {
    disks_[static_cast<uint8_t>(d)].assign(atari::kSectors, {});
  }
}

std::array<uint8_t, atari::kSectorBytes>& TestBios::Stored(uint8_t drive, int track, int sector) {
  auto it = disks_.find(drive);
  if (it == disks_.end() || track < 0 || track >= kTracks || sector < 1 ||
      sector > kSectorsPerTrack) {
    throw std::out_of_range("TestBios::Stored: no such drive or sector");
  }
  // Sector numbers start at 1 and the vector at 0, hence the subtraction.
  return it->second[static_cast<size_t>(atari::AtariSector(track, sector) - 1)];
}

void TestBios::FailSector(Op op, uint8_t drive, int track, int sector, uint8_t status) {
  sector_failures_[{static_cast<int>(op), drive, track, sector}] = status;
}

void TestBios::FailNumbered(Op op, uint8_t drive, int n, uint8_t status) {
  // Track -1 marks the key as an Atari sector number. CheckSector looks up an unsigned cylinder,
  // so it cannot meet such an entry by accident.
  sector_failures_[{static_cast<int>(op), drive, -1, n}] = status;
}

void TestBios::WriteProtect(uint8_t drive, bool on) { protected_[drive] = on; }

void TestBios::HoldDisk(uint8_t drive, varnok::dosfs::AtariDisk disk) {
  if (!HasDrive(drive) || disk.geometry == atari::kDoubleDensity) {
    throw std::invalid_argument("TestBios::HoldDisk: no such drive, or a double-density disk");
  }
  // A second disk replaces the first. The drive's entry in disks_ stays as it was, out of reach of
  // the BIOS transfers while the disk is held.
  held_.insert_or_assign(drive, std::move(disk));
}

varnok::dosfs::AtariDisk* TestBios::HeldDisk(uint8_t drive) {
  auto it = held_.find(drive);
  return it == held_.end() ? nullptr : &it->second;
}

Medium* TestBios::MediumOf(uint8_t drive) {
  if (held_.count(drive) == 0) return nullptr;
  HeldMedium& medium = media_[drive];
  // Set at each request, because the media_ of a copied TestBios still point to the TestBios they
  // were copied from.
  medium.bios = this;
  medium.drive = drive;
  return &medium;
}

std::optional<atari::DiskGeometry> TestBios::HeldMedium::AtariGeometry() {
  const varnok::dosfs::AtariDisk* disk = bios->HeldDisk(drive);
  if (disk == nullptr) return std::nullopt;
  return disk->geometry;
}

uint8_t TestBios::HeldMedium::ReadNumbered(int n, uint8_t* out) {
  Call call{.op = Op::kReadNumbered, .drive = drive, .number = n};
  if (uint8_t status = bios->Begin(call)) return status;
  // Looked up at each call: the caller may still have the medium after a format has erased the
  // disk, and then gets a timeout.
  const varnok::dosfs::AtariDisk* disk = bios->HeldDisk(drive);
  if (disk == nullptr) return kTimeout;
  auto failure = bios->sector_failures_.find({static_cast<int>(call.op), drive, -1, n});
  // An injected status comes before the range check, so it is returned even for a number the disk
  // does not have.
  if (failure != bios->sector_failures_.end()) return failure->second;
  if (n < 1 || n > disk->geometry.sectors) return kSectorNotFound;
  const varnok::dosfs::Sector& s = varnok::dosfs::At(*disk, n);
  const int bytes = atari::SectorBytesOf(disk->geometry, n);
  // A byte the Atari sees as 00h goes out as FFh. The length depends on the sector as well as the
  // geometry, and nothing past it in the buffer is written.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~s[i]);
  return kOk;
}

uint8_t TestBios::HeldMedium::WriteNumbered(int n, const uint8_t* in) {
  Call call{.op = Op::kWriteNumbered, .drive = drive, .number = n};
  if (uint8_t status = bios->Begin(call)) return status;
  varnok::dosfs::AtariDisk* disk = bios->HeldDisk(drive);
  if (disk == nullptr) return kTimeout;
  // Protection is reported ahead of a failure injected for the same sector.
  if (bios->IsProtected(drive)) return kWriteProtected;
  auto failure = bios->sector_failures_.find({static_cast<int>(call.op), drive, -1, n});
  if (failure != bios->sector_failures_.end()) return failure->second;
  if (n < 1 || n > disk->geometry.sectors) return kSectorNotFound;
  varnok::dosfs::Sector& s = varnok::dosfs::At(*disk, n);
  const int bytes = atari::SectorBytesOf(disk->geometry, n);
  for (int i = 0; i < bytes; ++i) s[i] = static_cast<uint8_t>(~in[i]);
  return kOk;
}

std::vector<TestBios::Call> TestBios::Calls(Op op) const {
  std::vector<Call> out;
  for (const Call& c : log) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Logs the call and asks the test's callback whether it fails.
uint8_t TestBios::Begin(Call call) {
  call.params = params_;
  // Logged before the callback runs, so a call that is made to fail is in the log too. The
  // callback gets a reference into the log, good only until the log grows.
  log.push_back(call);
  return fail ? fail(log.back()) : uint8_t{kOk};
}

bool TestBios::HasDrive(uint8_t drive) const { return disks_.count(drive) != 0; }

uint8_t TestBios::CheckSector(Op op, uint8_t drive, uint8_t cylinder, uint8_t head,
                              int sector) const {
  if (!HasDrive(drive)) return kTimeout;  // no drive, no disk: the controller times out
  // A disk of another geometry holds no double-density sector; a format makes it one.
  if (op != Op::kFormat && held_.count(drive) != 0) return kAddressMarkNotFound;
  // A format asks with sector 0, which is why a track's failure is registered under that sector.
  auto failure = sector_failures_.find({static_cast<int>(op), drive, cylinder, sector});
  if (failure != sector_failures_.end()) return failure->second;
  // The sector size and the last sector come from the table at the moment of the call.
  if (params_[kSectorSizeCode] != 1) return kSectorNotFound;  // 128 << 1 = 256 bytes
  if (cylinder >= kTracks || head != 0) return kSectorNotFound;
  // With 9 as the table's last sector, sector 10 is not found although the disk has 18; a larger
  // table value does not reach past 18 either. A format names no single sector, so it skips this.
  if (op != Op::kFormat &&
      (sector < 1 || sector > params_[kLastSector] || sector > kSectorsPerTrack)) {
    return kSectorNotFound;
  }
  return kOk;
}

bool TestBios::IsProtected(uint8_t drive) const {
  auto it = protected_.find(drive);
  return it != protected_.end() && it->second;
}

uint8_t TestBios::Reset(uint8_t drive) {
  if (uint8_t status = Begin({.op = Op::kReset, .drive = drive})) return status;
  return HasDrive(drive) ? kOk : kTimeout;
}

uint8_t TestBios::ReadSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                              uint8_t count, uint8_t* buffer) {
  Call call{.op = Op::kRead,
            .drive = drive,
            .cylinder = cylinder,
            .head = head,
            .sector = sector,
            .count = count};
  if (uint8_t status = Begin(call)) return status;
  if (count == 0) return kBadCommand;
  for (int i = 0; i < count; ++i) {
    // Sectors are checked one at a time: three from sector 17, with 18 as the last, copy 17 and 18
    // and then fail on 19, leaving two sectors in the buffer.
    if (uint8_t status = CheckSector(Op::kRead, drive, cylinder, head, sector + i)) return status;
    const auto& stored = Stored(drive, cylinder, sector + i);
    std::copy(stored.begin(), stored.end(), buffer + i * kSectorSize);
  }
  return kOk;
}

uint8_t TestBios::WriteSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                               uint8_t count, const uint8_t* buffer) {
  Call call{.op = Op::kWrite,
            .drive = drive,
            .cylinder = cylinder,
            .head = head,
            .sector = sector,
            .count = count};
  if (uint8_t status = Begin(call)) return status;
  if (count == 0) return kBadCommand;
  // A missing drive is passed on to CheckSector, so it times out even if its number was marked
  // protected.
  if (HasDrive(drive) && IsProtected(drive)) return kWriteProtected;
  for (int i = 0; i < count; ++i) {
    if (uint8_t status = CheckSector(Op::kWrite, drive, cylinder, head, sector + i)) {
      return status;
    }
    auto& stored = Stored(drive, cylinder, sector + i);
    // Bytes are stored as given, without complementing, and sectors written before a later one
    // fails stay written.
    std::copy(buffer + i * kSectorSize, buffer + (i + 1) * kSectorSize, stored.begin());
  }
  return kOk;
}

uint8_t TestBios::VerifySectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                uint8_t count) {
  Call call{.op = Op::kVerify,
            .drive = drive,
            .cylinder = cylinder,
            .head = head,
            .sector = sector,
            .count = count};
  if (uint8_t status = Begin(call)) return status;
  if (count == 0) return kBadCommand;
  for (int i = 0; i < count; ++i) {
    // No data is compared; a verify succeeds when each sector can be reached.
    if (uint8_t status = CheckSector(Op::kVerify, drive, cylinder, head, sector + i)) {
      return status;
    }
  }
  return kOk;
}

uint8_t TestBios::FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                              const AddressField* fields) {
  // The address fields are copied into the log, so a test can look at them after the caller's
  // array is gone. All `count` of them must be readable even if the call then fails.
  Call call{.op = Op::kFormat,
            .drive = drive,
            .cylinder = cylinder,
            .head = head,
            .count = count,
            .fields = std::vector<AddressField>(fields, fields + count)};
  if (uint8_t status = Begin(call)) return status;
  if (HasDrive(drive) && IsProtected(drive)) return kWriteProtected;
  if (uint8_t status = CheckSector(Op::kFormat, drive, cylinder, head, 0)) return status;
  // Comes after the checks, so a refused format leaves the held disk in place.
  held_.erase(drive);
  // Every sector the address fields name on this track gets the fill byte, as stored.
  for (int i = 0; i < count; ++i) {
    const int record = fields[i].record;
    // Records outside 1 to 18 are passed over, as Stored would throw for them; a record named
    // twice is just filled twice.
    if (record >= 1 && record <= kSectorsPerTrack) {
      Stored(drive, cylinder, record).fill(params_[kFormatFill]);
    }
  }
  return kOk;
}

uint8_t TestBios::GetDriveParams(uint8_t drive, uint8_t& drive_type, uint8_t& drive_count) {
  if (uint8_t status = Begin({.op = Op::kDriveParams, .drive = drive})) return status;
  // Both outputs are set before drive_params_status is looked at, but a failure from Begin leaves
  // them untouched.
  drive_count = static_cast<uint8_t>(drive_types_.size());
  drive_type = 0;
  if (drive_params_status != kOk) return drive_params_status;
  // A machine without floppy drives answers with a count of 0; otherwise a drive number that
  // has no drive is refused.
  if (drive_types_.empty()) return kOk;
  // With two drives, number 2 is refused, yet the count of 2 has already been given.
  if (drive >= drive_types_.size()) return kBadCommand;
  drive_type = drive_types_[drive];
  return kOk;
}

uint8_t TestBios::SetDasdType(uint8_t drive, uint8_t dasd_type) {
  Call call{.op = Op::kSetDasd, .drive = drive, .value = dasd_type};
  if (uint8_t status = Begin(call)) return status;
  // The type is kept in the log alone and changes no later transfer.
  return HasDrive(drive) ? kOk : kBadCommand;
}

}  // namespace disk
