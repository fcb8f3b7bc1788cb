// The way back from the whole-disk image: an .atr or .xfd image file onto the disk in the drive,
// sector by sector in logical order.
#include <algorithm>
#include <string>

#include "bios/atari_geometry.h"
#include "bios/image_medium.h"
#include "builders/builders.h"
#include "disk/sector_steps.h"
#include "runtime/file_channel.h"

namespace varnok {

bool OpenImageToRestore(Program& p, std::string& problem) {
  problem.clear();
  p.DiskStatus = 0;
  rt::CloseFile(p.rt);
  // The text open only tests that the file is there; it never creates one.
  if (!rt::OpenForReading(p.rt, p.FileSpec)) return false;
  rt::CloseFile(p.rt);
  // The same test the drives' images pass: nothing of another geometry reaches the disk.
  problem = disk::CheckImageFile(p.FileSpec);
  if (!problem.empty()) return false;
  return rt::OpenBinary(p.rt, p.FileSpec);
}

RestoreResult RestoreImageSectors(Program& p, const SectorHooks& hooks) {
  RestoreResult result;
  p.ErrorCount = 0;
  const bool atr = disk::IsAtrPath(p.FileSpec);
  // An image that keeps sectors 1-3 in 256-byte slots (the check let only the two layouts
  // through): the second half of each slot is not part of the sector.
  const bool slotted =
      rt::FileLength(p.rt) - (atr ? atari::kAtrHeaderBytes : 0) == atari::kSlottedXfdBytes;
  const int boot_slot = slotted ? atari::kSectorBytes : atari::kBootSectorBytes;
  if (atr) {
    p.SectorBuf.fill(0);
    if (!rt::ReadBytes(p.rt, p.SectorBuf.data(), atari::kAtrHeaderBytes)) {
      result.read_failed = true;
      return result;
    }
  }
  p.Track = 0;
  p.Sector = 1;
  for (int n = 1; n <= atari::kSectors; ++n) {
    if (hooks.Stop()) {
      result.stopped = true;
      return result;
    }
    // Sectors 1-3 come from their 128 bytes in the image; the rest of their buffer is zero.
    p.SectorBuf.fill(0);
    const atari::ImageExtent e = atari::ImageSectorExtent(n, boot_slot);
    if (!rt::ReadBytes(p.rt, p.SectorBuf.data(), static_cast<std::size_t>(e.slot))) {
      result.read_failed = true;
      return result;
    }
    std::fill(p.SectorBuf.begin() + e.bytes, p.SectorBuf.end(), 0);
    WriteSectorInAtariMode(p);
    if (p.DiskStatus == 0) {
      ++result.sectors;
    } else {
      ++p.ErrorCount;
    }
    hooks.SectorDone();
    if (p.DiskStatus != 0 && hooks.GiveUp()) return result;
    AdvanceSector(p);
  }
  return result;
}

}  // namespace varnok
