#include "disk/atari_mode.h"

#include <iterator>

#include "bios/atari_geometry.h"
#include "disk/bios_disk.h"
#include "runtime/file_channel.h"
#include "runtime/print.h"

namespace varnok {
namespace {

struct CodeText {
  int16_t code;
  const char* text;
};

// DriveKind: the drive type code of service 08h.
constexpr CodeText kDriveKindTexts[] = {
    {1, "360k 5 1/4"},
    {2, "1.2 meg 5 1/4"},
    {3, "720k 3.5"},
    {4, "1.44 meg 3.5"},
};
constexpr const char* kUnknownDriveKind = "Unknown drive type";

// DasdType: the media/drive combination handed to service 17h.
constexpr CodeText kDasdTexts[] = {
    {1, "360k (DD) disk in 360k drive."},
    {2, "360k (DD) disk in 1.2 meg drive."},
};
// Shown by the menu when the mode was switched with a DASD type outside 1-2 (a typed drive).
constexpr const char* kUnknownDasd = "Something wrong, suggest exit.";

const char* Lookup(const CodeText* begin, const CodeText* end, int16_t code) {
  for (const CodeText* row = begin; row != end; ++row) {
    if (row->code == code) return row->text;
  }
  return nullptr;
}

void SetDasdTextForMode(Program& p, int16_t dasd_type) {
  const char* text = DasdName(dasd_type);
  p.DasdText = text != nullptr ? text : kUnknownDasd;
}

}  // namespace

const char* DriveKindName(int16_t drive_kind) {
  const char* text = Lookup(std::begin(kDriveKindTexts), std::end(kDriveKindTexts), drive_kind);
  return text != nullptr ? text : kUnknownDriveKind;
}

const char* DasdName(int16_t dasd_type) {
  return Lookup(std::begin(kDasdTexts), std::end(kDasdTexts), dasd_type);
}

void AtariModeOn(Program& p, int16_t drive, int16_t dasd_type) {
  if (!p.AtariMode) {
    PatchDiskParams(p.bios, drive, dasd_type, p.SecPerTrack, p.ParamSave);
    p.ParamSaveFilled = true;
  } else {
    // The table already holds the Atari values; ParamSave must keep the system's ones.
    ParamSaveArea discard{};
    PatchDiskParams(p.bios, drive, dasd_type, p.SecPerTrack, discard);
  }
  SetDasdTextForMode(p, dasd_type);
  p.AtariMode = true;
}

void AtariModeOff(Program& p, int16_t drive, int16_t dasd_type) {
  if (p.ParamSaveFilled) {
    RestoreDiskParams(p.bios, drive, dasd_type, p.ParamSave);
  } else {
    // Nothing saved yet, so the table still holds the system's values: leave it alone.
    p.bios.SetDasdType(static_cast<uint8_t>(drive & 0xFF), static_cast<uint8_t>(dasd_type & 0xFF));
    ResetDisk(p.bios, drive);
  }
  SetDasdTextForMode(p, dasd_type);
  p.AtariMode = false;
}

void QueryDriveKind(Program& p, int16_t drive) {
  int16_t drive_count = 0;  // not used here
  int16_t status = 0;
  GetDriveParams(p.bios, drive, drive_count, p.DriveKind, status);
  if (status != 0) rt::PrintLine(p.rt, "Error occurred, any key to continue. Suggest exit.");
  p.DriveKindText = DriveKindName(p.DriveKind);
  if (const char* text = DasdName(p.DasdType)) p.DasdText = text;
}

void ReadSectorReport(Program& p) {
  p.DiskStatus = 0;
  ReadSector(p.bios, p.DiskStatus, p.DriveNum, p.Track, p.Sector, p.SectorBuf);
  rt::Locate(p.rt, 10, 10);
  rt::PrintLine(p.rt, "Error code = ", p.DiskStatus, " at Track = ", p.Track,
                "Sector = ", p.Sector);
  if (p.DiskStatus != 0) {
    ++p.ErrorCount;
    rt::Locate(p.rt, 12, 10);
    rt::PrintLine(p.rt, "Last Error #", p.ErrorCount, " ", p.DiskStatus, " at track ", p.Track,
                  " sector ", p.Sector);
  }
}

void BeginPass(Program& p) {
  rt::CloseAll(p.rt);
  ResetSharedState(p);
  p.SecPerTrack = atari::kSectorsPerTrack;
  p.SectorBytes = atari::kSectorBytes;
  p.DriveNum = 0;
}

void EnterMenuState(Program& p, int16_t drive, int16_t dasd_type) {
  p.DriveNum = drive;
  p.DasdType = dasd_type;
  AtariModeOn(p, p.DriveNum, p.DasdType);
}

}  // namespace varnok
