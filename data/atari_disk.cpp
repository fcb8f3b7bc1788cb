/*
 * Moves 256-byte records between a flat byte vector and a run of sectors, record k at sector first
 * + k. Both ends count, so 343-378 is 36 records, 9216 bytes.
 */
#include "data/atari_disk.h"

#include <algorithm>

namespace varnok::data {

bool InRanges(int sector, std::span<const SectorRange> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [sector](SectorRange r) { return sector >= r.first && sector <= r.last; });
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
    // Cleared before the copy, so old contents cannot survive past the file's end: with 300 bytes,
    // the second sector takes 44.
    s.fill(0);
    const size_t start = static_cast<size_t>(n - range.first) * kSectorSize;
    if (start >= bytes.size()) continue;
    const size_t count = std::min<size_t>(kSectorSize, bytes.size() - start);
    std::copy_n(bytes.begin() + start, count, s.begin());
  }
}

}  // namespace varnok::data
