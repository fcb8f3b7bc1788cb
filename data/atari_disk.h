// A 720-sector Atari double-density disk held in memory, and the data files cut from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"

namespace varnok::data {

constexpr int kSectorCount = atari::kSectors;     // sectors 1-720: 40 tracks of 18
constexpr int kSectorSize = atari::kSectorBytes;  // the boot sectors 1-3 use only 128
constexpr int kBootSectorSize = atari::kBootSectorBytes;

using SectorData = std::array<uint8_t, kSectorSize>;

// The Atari's view of every sector, sector 1 first.
struct AtariDisk {
  std::array<SectorData, kSectorCount> sectors{};
};

// A run of sectors, both ends included, numbered 1-720.
using atari::SectorRange;

// Sector `number` (1-720) of the disk.
SectorData& At(AtariDisk& disk, int number);
const SectorData& At(const AtariDisk& disk, int number);

bool InRanges(int sector, std::span<const SectorRange> ranges);

// Little-endian numbers inside a sector.
uint32_t Get16(const SectorData& s, int offset);
uint32_t Get24(const SectorData& s, int offset);
void Put16(SectorData& s, int offset, uint32_t value);
void Put24(SectorData& s, int offset, uint32_t value);

// The records of a data file: sector range.first onward, 256 bytes each, in sector order.
std::vector<uint8_t> DataFileBytes(const AtariDisk& disk, SectorRange range);
// Puts a data file's records on the sectors of `range`, as menu G and H write them: missing
// bytes at the end are zero bytes, bytes past the range are not used.
void LoadDataFile(AtariDisk& disk, std::span<const uint8_t> bytes, SectorRange range);

// Reads a standard double-density image: an .atr of 183,952 bytes (16-byte header) or an .xfd
// of 183,936 bytes; sectors 1-3 hold 128 bytes each, the rest of those sectors reads as zero.
// False with `error` set for anything else.
bool DiskFromImage(std::span<const uint8_t> image, AtariDisk& disk, std::string& error);

}  // namespace varnok::data
