// The test BIOS: an in-memory Atari disk per drive, a log of every call, and failures a test can
// inject per call. It honours the parameter table like the emulated BIOS: a transfer whose
// sector size (table byte 3) is not 256 or whose sector is past byte 4 fails with 04h.
// A format stores the table's fill byte (byte 8) in every sector its address fields name.
// A drive number without a drive: transfers and resets 80h, 08h and 17h 01h; with no drives
// at all, 08h succeeds with a count of 0, as a BIOS of a machine without floppy drives does.
// Write-protect gives 03h on write and format.
// A drive may instead hold a disk of another geometry (HoldDisk): its medium, which MediumOf
// gives, moves sectors by Atari number; the BIOS's own transfers find no double-density sector
// on it (02h), and a format makes it a double-density disk, as the drive's format does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/bios.h"
#include "bios/medium.h"
#include "dosfs/dosfs.h"

namespace disk {

class TestBios : public DisketteBios {
 public:
  enum class Op {
    kReset,
    kRead,
    kWrite,
    kVerify,
    kFormat,
    kDriveParams,
    kSetDasd,
    kReadNumbered,  // a held disk's sector by Atari number (Call::number)
    kWriteNumbered,
  };
  struct Call {
    Op op;
    uint8_t drive;
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t count = 0;
    uint8_t value = 0;                   // DASD type for kSetDasd
    std::vector<AddressField> fields{};  // kFormat
    ParamTable params{};                 // the table at the moment of the call
    int number = 0;                      // kReadNumbered, kWriteNumbered: the Atari sector
  };

  // Drives with their type codes; drive_types.size() is the drive count the BIOS reports.
  explicit TestBios(std::vector<uint8_t> drive_types = {1});

  // The stored (complemented) bytes of a sector of a drive: 40 x 18 x 256, all 00h at start
  // (so an unwritten sector reads as FFh in the Atari's view).
  std::array<uint8_t, atari::kSectorBytes>& Stored(uint8_t drive, int track, int sector);
  // Makes calls fail: the callback sees each call before it runs and returns a status to fail
  // it with, or 0 to let it run.
  std::function<uint8_t(const Call&)> fail;
  // Fails every read/write/verify/format of one sector (or track, sector 0) with `status`.
  void FailSector(Op op, uint8_t drive, int track, int sector, uint8_t status);
  // The same for sector n of a held disk (kReadNumbered or kWriteNumbered).
  void FailNumbered(Op op, uint8_t drive, int n, uint8_t status);
  void WriteProtect(uint8_t drive, bool on = true);

  // Puts a disk of another geometry than double density (the Atari's view of its sectors) into
  // the drive, in place of its double-density disk; the drive's medium holds it.
  void HoldDisk(uint8_t drive, varnok::dosfs::AtariDisk disk);
  // The disk the drive holds so, as the Atari sees it; nullptr when it holds none (never held,
  // or formatted since).
  varnok::dosfs::AtariDisk* HeldDisk(uint8_t drive);
  Medium* MediumOf(uint8_t drive) override;
  // A failing service 08h for every drive, with this status.
  uint8_t drive_params_status = 0;

  std::vector<Call> log;
  // Calls of one kind, in order.
  std::vector<Call> Calls(Op op) const;

  uint8_t Reset(uint8_t drive) override;
  uint8_t ReadSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                      uint8_t* buffer) override;
  uint8_t WriteSectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                       const uint8_t* buffer) override;
  uint8_t VerifySectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count) override;
  uint8_t FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                      const AddressField* fields) override;
  uint8_t GetDriveParams(uint8_t drive, uint8_t& drive_type, uint8_t& drive_count) override;
  uint8_t SetDasdType(uint8_t drive, uint8_t dasd_type) override;
  ParamTable& Params() override { return params_; }
  // What the medium reports when an operation ends: set it to play a save that fails. It is
  // said once, as a medium says it of the operation that ends.
  std::string OperationEnded() override { return std::exchange(save_problem, {}); }
  std::string save_problem;

 private:
  uint8_t Begin(Call call);
  bool HasDrive(uint8_t drive) const;
  bool IsProtected(uint8_t drive) const;
  // 0, or why the sector (the track, for a format) cannot be reached with the table as it is.
  uint8_t CheckSector(Op op, uint8_t drive, uint8_t cylinder, uint8_t head, int sector) const;

  ParamTable params_ = kStandardParamTable;
  std::vector<uint8_t> drive_types_;
  std::map<uint8_t, std::vector<std::array<uint8_t, atari::kSectorBytes>>> disks_;
  std::map<uint8_t, bool> protected_;
  std::map<std::tuple<int, int, int, int>, uint8_t> sector_failures_;

  // The medium of a drive that holds a disk of another geometry: its sectors by Atari number,
  // complemented as a drive stores them. A value, so that a copied TestBios has its own.
  class HeldMedium : public Medium {
   public:
    TestBios* bios = nullptr;  // set by MediumOf to the TestBios asked
    uint8_t drive = 0;
    uint8_t Read(const Geometry&, int, int, int, uint8_t*) override { return kBadCommand; }
    uint8_t Write(const Geometry&, int, int, int, const uint8_t*) override { return kBadCommand; }
    uint8_t Verify(const Geometry&, int, int, int) override { return kBadCommand; }
    uint8_t Format(const Geometry&, int, int, int, const AddressField*) override {
      return kBadCommand;
    }
    std::optional<atari::DiskGeometry> AtariGeometry() override;
    uint8_t ReadNumbered(int n, uint8_t* out) override;
    uint8_t WriteNumbered(int n, const uint8_t* in) override;
  };
  std::map<uint8_t, varnok::dosfs::AtariDisk> held_;
  std::map<uint8_t, HeldMedium> media_;
};

}  // namespace disk
