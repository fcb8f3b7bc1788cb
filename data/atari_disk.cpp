#include "data/atari_disk.h"

#include <algorithm>

namespace varnok::data {

SectorData& At(AtariDisk& disk, int number) { return disk.sectors.at(number - 1); }
const SectorData& At(const AtariDisk& disk, int number) { return disk.sectors.at(number - 1); }

bool InRanges(int sector, std::span<const SectorRange> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [sector](SectorRange r) { return sector >= r.first && sector <= r.last; });
}

uint32_t Get16(const SectorData& s, int offset) {
  return s.at(offset) | static_cast<uint32_t>(s.at(offset + 1)) << 8;
}

uint32_t Get24(const SectorData& s, int offset) {
  return Get16(s, offset) | static_cast<uint32_t>(s.at(offset + 2)) << 16;
}

void Put16(SectorData& s, int offset, uint32_t value) {
  s.at(offset) = value & 0xFF;
  s.at(offset + 1) = (value >> 8) & 0xFF;
}

void Put24(SectorData& s, int offset, uint32_t value) {
  Put16(s, offset, value);
  s.at(offset + 2) = (value >> 16) & 0xFF;
}

std::vector<uint8_t> DataFileBytes(const AtariDisk& disk, SectorRange range) {
  std::vector<uint8_t> bytes;
  for (int n = range.first; n <= range.last; ++n) {
    const SectorData& s = At(disk, n);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  return bytes;
}

void LoadDataFile(AtariDisk& disk, std::span<const uint8_t> bytes, SectorRange range) {
  for (int n = range.first; n <= range.last; ++n) {
    SectorData& s = At(disk, n);
    s.fill(0);
    const size_t start = static_cast<size_t>(n - range.first) * kSectorSize;
    if (start >= bytes.size()) continue;
    const size_t count = std::min<size_t>(kSectorSize, bytes.size() - start);
    std::copy_n(bytes.begin() + start, count, s.begin());
  }
}

bool DiskFromImage(std::span<const uint8_t> image, AtariDisk& disk, std::string& error) {
  std::span<const uint8_t> data = image;
  if (image.size() == atari::kAtrBytes) {
    const auto le16 = [&image](size_t at) { return image[at] | image[at + 1] << 8; };
    if (le16(0) != atari::kAtrMagic || le16(4) != kSectorSize) {
      error = "not an ATR image of 256-byte sectors";
      return false;
    }
    data = image.subspan(atari::kAtrHeaderBytes);
  } else if (image.size() != atari::kXfdBytes) {
    error = "an image of " + std::to_string(image.size()) + " bytes is not a " +
            std::to_string(kSectorCount) + "-sector double-density .atr (" +
            std::to_string(atari::kAtrBytes) + " bytes) or .xfd (" +
            std::to_string(atari::kXfdBytes) + " bytes)";
    return false;
  }
  size_t pos = 0;
  for (int n = 1; n <= kSectorCount; ++n) {
    SectorData& s = At(disk, n);
    s.fill(0);
    const auto size = static_cast<size_t>(atari::ImageSectorExtent(n).bytes);
    std::copy_n(data.begin() + pos, size, s.begin());
    pos += size;
  }
  return true;
}

}  // namespace varnok::data
