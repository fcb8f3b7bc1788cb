// The way back from the whole-disk image: any image a drive can hold, opened as a drive opens it
// but only read, onto the disk in the drive, sector by sector in logical order; and the check of
// a disk against such an image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "bios/host_file.h"
#include "builders/builders.h"
#include "disk/bios_disk.h"
#include "disk/sector_steps.h"
#include "dosfs/dosfs.h"

namespace varnok {

namespace {

constexpr uint8_t kSourceDrive = 0;
constexpr uint8_t kSourceDriveType = 1;  // a 360k drive
constexpr int16_t kSourceDasdType = 1;   // with a 360k disk in it

}  // namespace

std::unique_ptr<disk::DisketteBios> OpenImageToRestore(const disk::MediumName& image,
                                                       const std::vector<std::string>& drive_images,
                                                       std::string& problem) {
  problem.clear();
  // A file a drive of this run holds is locked by it already, and no other program writes it.
  const std::optional<disk::FileIdentity> source = disk::IdentityAt(image.file);
  const bool held_by_a_drive =
      source && source->exists &&
      std::any_of(drive_images.begin(), drive_images.end(), [&](const std::string& drive_image) {
        return disk::IdentityAt(drive_image) == source;
      });
  std::unique_ptr<disk::Medium> medium =
      disk::OpenMedium(image, {.read_only = true, .lock = !held_by_a_drive}, problem);
  if (medium == nullptr) return nullptr;
  auto bios = std::make_unique<disk::EmulatedBios>();
  bios->AddDrive(kSourceDrive, kSourceDriveType, std::move(medium));
  ParamSaveArea save{};
  PatchDiskParams(*bios, kSourceDrive, kSourceDasdType, atari::kSectorsPerTrack, save);
  // The first read opens the image (and fixes which file the walk reads) before the disk is
  // touched, so an image that cannot be read is refused before a format. A disk of another
  // density is read by number, as the walk will read it.
  const atari::DiskGeometry g = ImageGeometry(*bios);
  SectorBuffer first{};
  int16_t status = 0;
  if (g != atari::kDoubleDensity) {
    status = ImageMedium(*bios).ReadNumbered(1, first.data());
  } else {
    ReadSector(*bios, status, kSourceDrive, 0, 1, first);
  }
  if (status != 0) {
    char code[8];
    std::snprintf(code, sizeof code, "%02Xh", static_cast<unsigned>(status & 0xFF));
    problem = g != atari::kDoubleDensity
                  ? image.file + ": Atari sector 1 of its " + atari::GeometryText(g) +
                        " disk cannot be read, BIOS status " + code
                  : image.file +
                        ": track 0 sector 1 (Atari sector 1) cannot be read, BIOS status " + code +
                        "; no double-density disk of 720 sectors";
    return nullptr;
  }
  return bios;
}

atari::DiskGeometry ImageGeometry(disk::DisketteBios& source) {
  disk::Medium* medium = source.MediumOf(kSourceDrive);
  const std::optional<atari::DiskGeometry> g =
      medium != nullptr ? medium->AtariGeometry() : std::nullopt;
  return g ? *g : atari::kDoubleDensity;
}

disk::Medium& ImageMedium(disk::DisketteBios& source) { return *source.MediumOf(kSourceDrive); }

namespace {

// The walk restore and compare share: Atari sectors 1-720 in order, each read from the image
// in `source` into `image` and then handed to `step` with Track and Sector at it. Sectors 1-3
// are their first 128 bytes, as every image keeps them; the rest of their buffer is zero. A stop
// comes before a sector; `step` returning false ends the walk after its sector.
struct ImageWalk {
  bool stopped = false;
  int16_t read_status = 0;  // the image's sector at Track, Sector could not be read: the walk ended
  int read_sector = 0;      // and its Atari number
};
ImageWalk WalkImageSectors(Program& p, disk::DisketteBios& source, const SectorHooks& hooks,
                           SectorBuffer& image, const std::function<bool()>& step) {
  ImageWalk walk;
  p.Track = 0;
  p.Sector = 1;
  for (int n = 1; n <= atari::kSectors; ++n) {
    if (hooks.Stop()) {
      walk.stopped = true;
      break;
    }
    ReadSector(source, walk.read_status, kSourceDrive, p.Track, p.Sector, image);
    if (walk.read_status != 0) {
      walk.read_sector = n;
      break;
    }
    std::fill(image.begin() + atari::ImageSectorExtent(n).bytes, image.end(), 0);
    if (!step()) break;
    AdvanceSector(p);
  }
  return walk;
}

}  // namespace

RestoreResult RestoreImageSectors(Program& p, disk::DisketteBios& source,
                                  const SectorHooks& hooks) {
  RestoreResult result;
  p.ErrorCount = 0;
  const ImageWalk walk = WalkImageSectors(p, source, hooks, p.SectorBuf, [&] {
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
  result.read_status = walk.read_status;
  result.read_sector = walk.read_sector;
  return result;
}

CompareResult CompareDiskWithImage(Program& p, disk::DisketteBios& source, const SectorHooks& hooks,
                                   const std::function<void(const SectorDifference&)>& differs) {
  CompareResult result;
  p.ErrorCount = 0;
  SectorBuffer image{};
  const ImageWalk walk = WalkImageSectors(p, source, hooks, image, [&] {
    ReadSectorInAtariMode(p);
    if (p.DiskStatus != 0) {
      ++p.ErrorCount;
    } else {
      ++result.sectors;
      // Only the bytes the image holds of the sector: 128 of sectors 1-3.
      const int n = atari::AtariSector(p.Track, p.Sector);
      SectorDifference d{p.Track, p.Sector, n, -1, 0, atari::ImageSectorExtent(n).bytes};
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
  result.read_status = walk.read_status;
  result.read_sector = walk.read_sector;
  return result;
}

namespace {

// The walk of the image's store for a disk of another density, as WalkImageSectors: Atari
// sectors 1 to the geometry's count, each read into `sector` and handed to `step`.
ImageWalk WalkImageStore(dosfs::SectorStore& image, const NumberedHooks& hooks,
                         dosfs::Sector& sector, const std::function<bool(int n)>& step) {
  ImageWalk walk;
  for (int n = 1; n <= image.geometry().sectors; ++n) {
    if (hooks.Stop()) {
      walk.stopped = true;
      break;
    }
    const int status = image.Read(n, sector);
    if (status != 0) {
      walk.read_status = static_cast<int16_t>(status);
      walk.read_sector = n;
      break;
    }
    if (!step(n)) break;
  }
  return walk;
}

}  // namespace

RestoreResult RestoreStoreSectors(Program& p, dosfs::SectorStore& disk, dosfs::SectorStore& image,
                                  const NumberedHooks& hooks) {
  RestoreResult result;
  p.ErrorCount = 0;
  dosfs::Sector sector{};
  const ImageWalk walk = WalkImageStore(image, hooks, sector, [&](int n) {
    const int status = disk.Write(n, sector);
    if (status == 0) {
      ++result.sectors;
    } else {
      ++p.ErrorCount;
    }
    hooks.SectorDone(n, status);
    return status == 0 || !hooks.GiveUp(status);
  });
  result.stopped = walk.stopped;
  result.read_status = walk.read_status;
  result.read_sector = walk.read_sector;
  return result;
}

CompareResult CompareStoreWithImage(Program& p, dosfs::SectorStore& disk, dosfs::SectorStore& image,
                                    const NumberedHooks& hooks,
                                    const std::function<void(const SectorDifference&)>& differs) {
  CompareResult result;
  p.ErrorCount = 0;
  const atari::DiskGeometry g = disk.geometry();
  dosfs::Sector expected{}, found{};
  const ImageWalk walk = WalkImageStore(image, hooks, expected, [&](int n) {
    const int status = disk.Read(n, found);
    if (status != 0) {
      ++p.ErrorCount;
    } else {
      ++result.sectors;
      SectorDifference d{0, 0, n, -1, 0, atari::SectorBytesOf(g, n)};
      for (int i = 0; i < d.sector_bytes; ++i) {
        if (found[i] == expected[i]) continue;
        if (d.bytes++ == 0) d.first_byte = i;
      }
      if (d.bytes != 0) {
        ++result.differ;
        if (differs) differs(d);
      }
    }
    hooks.SectorDone(n, status);
    return true;
  });
  result.stopped = walk.stopped;
  result.read_status = walk.read_status;
  result.read_sector = walk.read_sector;
  return result;
}

}  // namespace varnok
