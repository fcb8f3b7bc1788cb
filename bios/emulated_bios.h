// The emulated PC diskette BIOS: drives A: and B: with a type code and a medium each, and the
// system's parameter table. Every access takes its geometry from the table at that moment.
// Multi-sector transfers go sector by sector and stop at the first failure. A drive number
// without a drive: transfers 80h (nothing answers), reset, 08h and 17h 01h; with no drives at
// all, 08h succeeds with a count of 0. 17h refuses DASD types outside 1-4 with 01h and keeps
// the type in force.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "bios/bios.h"
#include "bios/medium.h"

namespace disk {

class EmulatedBios : public DisketteBios {
 public:
  // Puts a drive of type `drive_type` (1-4) holding `medium` at drive number 0 or 1.
  void AddDrive(uint8_t drive, uint8_t drive_type, std::unique_ptr<Medium> medium);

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
  std::string OperationEnded() override;
  Medium* MediumOf(uint8_t drive) override;

 private:
  struct Drive {
    uint8_t type = 0;
    uint8_t dasd_type = 0;
    std::unique_ptr<Medium> medium;  // null: no such drive
  };
  Geometry GeometryFor(const Drive& d) const;
  Drive* Find(uint8_t drive);

  ParamTable params_ = kStandardParamTable;
  std::array<Drive, 2> drives_;
};

}  // namespace disk
