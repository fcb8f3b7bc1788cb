// The disk in memory, its image files and the memory back.
#include <algorithm>

#include "dosfs/dosfs.h"

namespace varnok::dosfs {

namespace {

// The headerless sizes an .xfd is taken at: every standard geometry, sectors 1-3 of 128 bytes.
constexpr atari::DiskGeometry kXfdGeometries[] = {atari::kSingleDensity, atari::kEnhancedDensity,
                                                  atari::kDoubleDensity,
                                                  atari::kDoubleSidedDensity};

// The geometry an .atr header says: sector size (bytes 4-5) and data bytes (paragraphs in bytes
// 2-3 and 6). False when the header is none or the size is no whole number of sectors.
bool AtrGeometry(std::span<const uint8_t> image, atari::DiskGeometry& g) {
  const auto le16 = [&image](size_t at) { return image[at] | image[at + 1] << 8; };
  // The size test comes first, so le16 and image[6] never index past a short image.
  if (image.size() < atari::kAtrHeaderBytes || le16(0) != atari::kAtrMagic) return false;
  // For example, 92160 data bytes are 5760 paragraphs, 1680h: byte 2 holds 80h, byte 3 holds 16h
  // and byte 6 holds 0.
  const int64_t data = (int64_t{le16(2)} | int64_t{image[6]} << 16) * 16;
  g.sector_bytes = le16(4);
  if (g.sector_bytes == 128) {
    g.sectors = static_cast<int>(data / 128);
    return data % 128 == 0 && atari::Valid(g);
  }
  if (g.sector_bytes != 256) return false;
  // The boot sectors stay at 128 bytes here, so they are counted apart: 183936 bytes less 384
  // leave 183552, which is 717 sectors of 256, and with the 3 boot sectors 720.
  const int64_t rest = data - atari::kBootSectors * atari::kBootSectorBytes;
  g.sectors = static_cast<int>(rest / 256 + atari::kBootSectors);
  return rest > 0 && rest % 256 == 0 && atari::Valid(g);
}

}  // namespace

// Sectors are numbered from 1 and the vector from 0; a number off the disk, 0 included, makes at()
// throw.
Sector& At(AtariDisk& disk, int sector) { return disk.sectors.at(sector - 1); }
const Sector& At(const AtariDisk& disk, int sector) { return disk.sectors.at(sector - 1); }

bool DiskFromImage(std::span<const uint8_t> image, AtariDisk& disk, std::string& error) {
  std::span<const uint8_t> data = image;
  atari::DiskGeometry g{};
  // The first two bytes alone decide: an image that starts with the magic is never tried as an
  // .xfd, even when its size is a standard one.
  if (image.size() >= 2 && (image[0] | image[1] << 8) == atari::kAtrMagic) {
    if (!AtrGeometry(image, g)) {
      error = "not an ATR image of 128- or 256-byte sectors";
      return false;
    }
    data = image.subspan(atari::kAtrHeaderBytes);
    // Only too little data is refused; bytes past the last sector are ignored, as the copy below
    // goes by the geometry.
    if (static_cast<int64_t>(data.size()) < atari::ImageDataBytes(g)) {
      error = "an ATR image of " + atari::GeometryText(g) + " is cut short at " +
              std::to_string(image.size()) + " bytes";
      return false;
    }
  } else {
    const auto* found = std::find_if(
        std::begin(kXfdGeometries), std::end(kXfdGeometries), [&image](atari::DiskGeometry x) {
          return atari::ImageDataBytes(x) == static_cast<int64_t>(image.size());
        });
    if (found == std::end(kXfdGeometries)) {
      std::string sizes;
      for (atari::DiskGeometry x : kXfdGeometries) {
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(atari::ImageDataBytes(x));
      }
      error = "an image of " + std::to_string(image.size()) +
              " bytes is no .atr and no .xfd of a standard size (" + sizes + " bytes)";
      return false;
    }
    g = *found;
  }
  // The caller's disk is replaced only here, after the last check, so a refused image leaves it as
  // it was.
  disk = AtariDisk(g);
  for (int n = 1; n <= g.sectors; ++n) {
    const atari::ImageExtent extent = atari::ImageSectorExtent(g, n);
    std::copy_n(data.begin() + extent.offset, extent.bytes, At(disk, n).begin());
  }
  return true;
}

std::vector<uint8_t> ImageFromDisk(const AtariDisk& disk, bool atr) {
  const atari::DiskGeometry g = disk.geometry;
  std::vector<uint8_t> image;
  if (atr) {
    const int64_t paragraphs = atari::ImageDataBytes(g) / 16;
    // The paragraph count is split over bytes 2, 3 and 6, where AtrGeometry looks for it; the
    // resize fills the rest of the header with zeros.
    image = {static_cast<uint8_t>(atari::kAtrMagic & 0xFF),
             static_cast<uint8_t>(atari::kAtrMagic >> 8),
             static_cast<uint8_t>(paragraphs & 0xFF),
             static_cast<uint8_t>((paragraphs >> 8) & 0xFF),
             static_cast<uint8_t>(g.sector_bytes & 0xFF),
             static_cast<uint8_t>(g.sector_bytes >> 8),
             static_cast<uint8_t>((paragraphs >> 16) & 0xFF)};
    image.resize(atari::kAtrHeaderBytes, 0);
  }
  for (int n = 1; n <= g.sectors; ++n) {
    const Sector& s = At(disk, n);
    // Each sector adds just the bytes it holds, so a boot sector is not padded on a 256-byte disk.
    image.insert(image.end(), s.begin(), s.begin() + atari::SectorBytesOf(g, n));
  }
  return image;
}

int MemoryStore::Read(int sector, Sector& out) {
  out = At(disk_, sector);
  return 0;
}

int MemoryStore::Write(int sector, const Sector& data) {
  Sector& s = At(disk_, sector);
  // The whole buffer is copied before its tail is cleared; the other way round, the caller's bytes
  // past the sector's end would come back on a Read.
  s = data;
  // An image keeps only the bytes the sector holds.
  std::fill(s.begin() + atari::SectorBytesOf(disk_.geometry, sector), s.end(), 0);
  return 0;
}

}  // namespace varnok::dosfs
