// The way back from the whole-disk image: an .atr or .xfd image file onto the disk in the drive,
// sector by sector in logical order; and the check of a disk against such an image.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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
  return rt::OpenBinaryForReading(p.rt, p.FileSpec);
}

namespace {

// Reads past an .atr's header of the open image file 1 and returns the bytes each of sectors
// 1-3 takes in it: 256 in an image that keeps them in slots (the check let only the two layouts
// through), else 128. 0 when the file could not be read (the trap has reported it).
int StartReadingImage(Program& p) {
  const bool atr = disk::IsAtrPath(p.FileSpec);
  const bool slotted =
      rt::FileLength(p.rt) - (atr ? atari::kAtrHeaderBytes : 0) == atari::kSlottedXfdBytes;
  if (atr) {
    std::array<uint8_t, atari::kAtrHeaderBytes> header{};
    if (!rt::ReadBytes(p.rt, header.data(), header.size())) return 0;
  }
  return slotted ? atari::kSectorBytes : atari::kBootSectorBytes;
}

// Atari sector n, the next in the image file 1, into `out`. Sectors 1-3 come from their 128
// bytes in the image (the rest of a slot is not part of the sector); the rest of their buffer
// is zero. False when the file could not be read (the trap has reported it).
bool ReadImageSector(Program& p, int n, int boot_slot, SectorBuffer& out) {
  out.fill(0);
  const atari::ImageExtent e = atari::ImageSectorExtent(n, boot_slot);
  if (!rt::ReadBytes(p.rt, out.data(), static_cast<std::size_t>(e.slot))) return false;
  std::fill(out.begin() + e.bytes, out.end(), 0);
  return true;
}

// The walk restore and compare share: Atari sectors 1-720 in order, each read from the image
// file 1 into `image` and then handed to `step` with Track and Sector at it. A stop comes before
// a sector; `step` returning false ends the walk after its sector.
struct ImageWalk {
  bool stopped = false;
  bool read_failed = false;  // the image file could not be read (reported through the trap)
};
ImageWalk WalkImageSectors(Program& p, const SectorHooks& hooks, SectorBuffer& image,
                           const std::function<bool()>& step) {
  ImageWalk walk;
  const int boot_slot = StartReadingImage(p);
  walk.read_failed = boot_slot == 0;
  p.Track = 0;
  p.Sector = 1;
  for (int n = 1; n <= atari::kSectors && !walk.read_failed; ++n) {
    if (hooks.Stop()) {
      walk.stopped = true;
      break;
    }
    walk.read_failed = !ReadImageSector(p, n, boot_slot, image);
    if (walk.read_failed || !step()) break;
    AdvanceSector(p);
  }
  return walk;
}

}  // namespace

RestoreResult RestoreImageSectors(Program& p, const SectorHooks& hooks) {
  RestoreResult result;
  p.ErrorCount = 0;
  const ImageWalk walk = WalkImageSectors(p, hooks, p.SectorBuf, [&] {
    WriteSectorInAtariMode(p);
    if (p.DiskStatus == 0) {
      ++result.sectors;
    } else {
      ++p.ErrorCount;
    }
    hooks.SectorDone();
    return p.DiskStatus == 0 || !hooks.GiveUp();
  });
  result.stopped = walk.stopped;
  result.read_failed = walk.read_failed;
  return result;
}

CompareResult CompareDiskWithImage(Program& p, const SectorHooks& hooks,
                                   const std::function<void(const SectorDifference&)>& differs) {
  CompareResult result;
  p.ErrorCount = 0;
  SectorBuffer image{};
  const ImageWalk walk = WalkImageSectors(p, hooks, image, [&] {
    ReadSectorInAtariMode(p);
    if (p.DiskStatus != 0) {
      ++p.ErrorCount;
    } else {
      ++result.sectors;
      // Only the bytes the image holds of the sector: 128 of sectors 1-3.
      const int n = atari::AtariSector(p.Track, p.Sector);
      SectorDifference d{p.Track, p.Sector, -1, 0, atari::ImageSectorExtent(n).bytes};
      for (int i = 0; i < d.sector_bytes; ++i) {
        if (p.SectorBuf[i] == image[i]) continue;
        if (d.bytes++ == 0) d.first_byte = i;
      }
      if (d.bytes != 0) {
        ++result.differ;
        if (differs) differs(d);
      }
    }
    hooks.SectorDone();
    return true;
  });
  result.stopped = walk.stopped;
  result.read_failed = walk.read_failed;
  return result;
}

}  // namespace varnok
