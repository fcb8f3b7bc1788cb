// A SpartaDOS 2.x/3.x volume on a 720-sector double-density disk, and placing files on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/atari_disk.h"

namespace varnok::data {

// Writes an empty, non-bootable volume: boot sectors and volume record in 1-3 (the boot returns
// at once with the carry set, so the OS reports a boot error), bitmap in 4, the main directory's
// map in 5 and its header record in 6; sectors 7-720 free (714). Other sectors become zero.
void FormatSpartaVolume(AtariDisk& disk);

// Adds a file "NAME.EXT" with `bytes` to the main directory of a volume made by
// FormatSpartaVolume: a sector map, the data sectors, the directory record; bitmap, free count
// and directory length follow. Every sector it takes is a free one inside `room` (the directory
// grows there too). False with `error` set, and the disk unchanged, when the name is bad or
// taken or the file does not fit.
bool AddSpartaFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                   SectorRange room, std::string& error);

}  // namespace varnok::data
