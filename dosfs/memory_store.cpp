// The 720-sector disk in memory, its image files and the memory back.
#include <algorithm>

#include "dosfs/dosfs.h"

namespace varnok::dosfs {

// Converts between image bytes and a disk held as an array of full-size sectors, and serves that
// array as a sector store. Sector numbers start at 1 and the array at 0, so access goes through
// At, which throws for a number outside the disk. Boot sectors are shorter in an image than in
// memory; their tail is kept zero.
Sector& At(AtariDisk& disk, int sector) { return disk.sectors.at(sector - 1); }
const Sector& At(const AtariDisk& disk, int sector) { return disk.sectors.at(sector - 1); }

// The size alone decides between the two formats. Both refusals come before the first sector is
// filled, so a failed call leaves `disk` as it was.
bool DiskFromImage(std::span<const uint8_t> image, AtariDisk& disk, std::string& error) {
  std::span<const uint8_t> data = image;
  if (image.size() == atari::kAtrBytes) {
    const auto le16 = [&image](size_t at) { return image[at] | image[at + 1] << 8; };
    if (le16(0) != atari::kAtrMagic || le16(4) != atari::kSectorBytes) {
      error = "not an ATR image of 256-byte sectors";
      return false;
    }
    data = image.subspan(atari::kAtrHeaderBytes);
  } else if (image.size() != atari::kXfdBytes) {
    error = "an image of " + std::to_string(image.size()) + " bytes is not a " +
            std::to_string(atari::kSectors) + "-sector double-density .atr (" +
            std::to_string(atari::kAtrBytes) + " bytes) or .xfd (" +
            std::to_string(atari::kXfdBytes) + " bytes)";
    return false;
  }
  for (int n = 1; n <= atari::kSectors; ++n) {
    Sector& s = At(disk, n);
    // The extent can be shorter than the sector, so old bytes past it must be cleared.
    s.fill(0);
    const atari::ImageExtent extent = atari::ImageSectorExtent(n);
    std::copy_n(data.begin() + extent.offset, extent.bytes, s.begin());
  }
  return true;
}

std::vector<uint8_t> ImageFromDisk(const AtariDisk& disk, bool atr) {
  std::vector<uint8_t> image;
  if (atr) {
    // The header gives the data size in units of 16 bytes: the low 16 bits in bytes 2-3, the next
    // 8 in byte 6.
    constexpr int64_t kParagraphs = atari::kXfdBytes / 16;
    image = {static_cast<uint8_t>(atari::kAtrMagic & 0xFF),
             static_cast<uint8_t>(atari::kAtrMagic >> 8),
             static_cast<uint8_t>(kParagraphs & 0xFF),
             static_cast<uint8_t>((kParagraphs >> 8) & 0xFF),
             static_cast<uint8_t>(atari::kSectorBytes & 0xFF),
             static_cast<uint8_t>(atari::kSectorBytes >> 8),
             static_cast<uint8_t>((kParagraphs >> 16) & 0xFF)};
    image.resize(atari::kAtrHeaderBytes, 0);
  }
  for (int n = 1; n <= atari::kSectors; ++n) {
    const Sector& s = At(disk, n);
    image.insert(image.end(), s.begin(), s.begin() + atari::ImageSectorExtent(n).bytes);
  }
  return image;
}

int MemoryStore::Read(int sector, Sector& out) {
  out = At(disk_, sector);
  return 0;
}

int MemoryStore::Write(int sector, const Sector& data) {
  Sector& s = At(disk_, sector);
  s = data;
  // An image keeps only the first 128 bytes of the boot sectors.
  if (sector <= atari::kBootSectors) {
    std::fill(s.begin() + atari::kBootSectorBytes, s.end(), 0);
  }
  return 0;
}

}  // namespace varnok::dosfs
