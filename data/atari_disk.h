// The 720-sector Atari disk in memory (dosfs's), and the data files cut from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bios/atari_geometry.h"
#include "dosfs/dosfs.h"
#include "dosfs/little_endian.h"

namespace varnok::data {

constexpr int kSectorCount = atari::kSectors;     // sectors 1-720: 40 tracks of 18
constexpr int kSectorSize = atari::kSectorBytes;  // the boot sectors 1-3 use only 128
constexpr int kBootSectorSize = atari::kBootSectorBytes;

using SectorData = dosfs::Sector;
using dosfs::At;
using dosfs::AtariDisk;
using dosfs::DiskFromImage;
using dosfs::Get16;
using dosfs::Get24;
using dosfs::Put16;
using dosfs::Put24;

// A run of sectors, both ends included, numbered 1-720.
using atari::SectorRange;

bool InRanges(int sector, std::span<const SectorRange> ranges);

// The records of a data file: sector range.first onward, 256 bytes each, in sector order.
std::vector<uint8_t> DataFileBytes(const AtariDisk& disk, SectorRange range);
// Puts a data file's records on the sectors of `range`, as menu G and H write them: missing
// bytes at the end are zero bytes, bytes past the range are not used.
void LoadDataFile(AtariDisk& disk, std::span<const uint8_t> bytes, SectorRange range);

}  // namespace varnok::data
