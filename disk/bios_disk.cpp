#include "disk/bios_disk.h"

#include <algorithm>
#include <array>

namespace varnok {
namespace {

// The BIOS takes 8-bit registers; only the low byte of a 16-bit argument reaches it.
uint8_t Low8(int16_t value) { return static_cast<uint8_t>(value & 0xFF); }

// Transfers are tried this often before the failure is given to the caller.
constexpr int kAttempts = 5;

// Atari values written into the parameter table while Atari mode is on.
constexpr uint8_t kAtariSizeCode = 1;         // byte 3: 256-byte sectors
constexpr uint8_t kAtariReadWriteGap = 0x0B;  // byte 5
constexpr uint8_t kAtariFormatGap = 0x18;     // byte 7

constexpr uint8_t kSizeCode256 = 1;  // size code in an address field

// The BIOS moves as many bytes per sector as the parameter table says, up to 128 << 7. Sectors
// go through an area that large, so that a table with other values than the Atari's (the
// system's 512-byte sectors) cannot run over the caller's 256-byte buffer.
using TransferArea = std::array<uint8_t, 128 << 7>;

void Complement(SectorBuffer& buffer) {
  for (uint8_t& b : buffer) b = static_cast<uint8_t>(~b);
}

}  // namespace

void PatchDiskParams(disk::DisketteBios& bios, int16_t drive, int16_t dasd_type,
                     int16_t sectors_per_track, ParamSaveArea& save) {
  bios.SetDasdType(Low8(drive), Low8(dasd_type));  // a failure shows in the next transfer
  disk::ParamTable& table = bios.Params();
  for (size_t i = 0; i < save.size(); ++i) save[i] = table[i];
  table[disk::kSectorSizeCode] = kAtariSizeCode;
  table[disk::kLastSector] = Low8(sectors_per_track);
  table[disk::kReadWriteGap] = kAtariReadWriteGap;
  table[disk::kFormatGap] = kAtariFormatGap;
  bios.Reset(Low8(drive));
}

void RestoreDiskParams(disk::DisketteBios& bios, int16_t drive, int16_t dasd_type,
                       const ParamSaveArea& save) {
  bios.SetDasdType(Low8(drive), Low8(dasd_type));
  disk::ParamTable& table = bios.Params();
  for (size_t i = 0; i < save.size(); ++i) table[i] = save[i];
  bios.Reset(Low8(drive));
}

void GetDriveParams(disk::DisketteBios& bios, int16_t drive, int16_t& drive_count,
                    int16_t& drive_type, int16_t& status) {
  uint8_t type = 0;
  uint8_t count = 0;
  const uint8_t result = bios.GetDriveParams(Low8(drive), type, count);
  drive_count = count;
  drive_type = type;
  if (result != disk::kOk) status = result;
}

void ResetDisk(disk::DisketteBios& bios, int16_t drive) { bios.Reset(Low8(drive)); }

void ReadSector(disk::DisketteBios& bios, int16_t& status, int16_t drive, int16_t track,
                int16_t sector, SectorBuffer& buffer) {
  const uint8_t d = Low8(drive), c = Low8(track), s = Low8(sector);
  TransferArea area{};
  std::copy(buffer.begin(), buffer.end(), area.begin());
  uint8_t result = disk::kOk;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    result = bios.ReadSectors(d, c, 0, s, 1, area.data());
    if (result == disk::kOk) break;
    if (attempt < kAttempts) bios.Reset(d);  // no reset after the last attempt
  }
  // Whatever the last attempt left in the buffer is turned into the Atari's view.
  std::copy(area.begin(), area.begin() + buffer.size(), buffer.begin());
  Complement(buffer);
  if (result != disk::kOk) {
    status = result;
    return;
  }
  // A failed verify is reported, but the data read stays in the buffer.
  const uint8_t verify = bios.VerifySectors(d, c, 0, s, 1);
  if (verify != disk::kOk) status = verify;
}

void WriteSector(disk::DisketteBios& bios, int16_t& status, int16_t drive, int16_t track,
                 int16_t sector, SectorBuffer& buffer) {
  const uint8_t d = Low8(drive), c = Low8(track), s = Low8(sector);
  Complement(buffer);
  TransferArea area{};
  std::copy(buffer.begin(), buffer.end(), area.begin());
  uint8_t result = disk::kOk;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    result = bios.WriteSectors(d, c, 0, s, 1, area.data());
    if (result == disk::kOk) break;
    bios.Reset(d);  // after every failed attempt, the last one included
  }
  Complement(buffer);  // the caller's data again, success or not
  if (result != disk::kOk) {
    status = result;
    return;
  }
  const uint8_t verify = bios.VerifySectors(d, c, 0, s, 1);
  if (verify != disk::kOk) status = verify;
}

void FormatTrack(disk::DisketteBios& bios, int16_t& status, int16_t drive, int16_t track) {
  std::array<disk::AddressField, kInterleaveTable.size()> fields{};
  uint8_t count = 0;
  for (uint8_t record : kInterleaveTable) {
    if (record == 0xFF) break;  // end mark
    fields[count++] = disk::AddressField{Low8(track), 0, record, kSizeCode256};
  }
  const uint8_t result = bios.FormatTrack(Low8(drive), Low8(track), 0, count, fields.data());
  if (result != disk::kOk) status = result;
}

}  // namespace varnok
