// A MyDOS volume on a 720-sector double-density disk, and placing files on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/atari_disk.h"

namespace varnok::data {

// Writes an empty, non-bootable volume: boot sectors 1-3 with 'M' and no DOS.SYS (the boot
// returns at once with the carry set, so the OS reports a boot error), the VTOC in 360 (708
// free: sectors 4-359 and 369-720) and an empty directory in 361-368. Other sectors become zero.
void FormatMyDosVolume(AtariDisk& disk);

// Adds a closed file "NAME.EXT" with `bytes` under the first free directory entry: linked data
// sectors of 253 bytes that carry the entry's number, the entry, and the VTOC's free count and
// bits. Every sector it takes is a free one inside `room`. False with `error` set, and the disk
// unchanged, when the name is bad or taken, the directory is full or the file does not fit.
bool AddMyDosFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                  SectorRange room, std::string& error);

}  // namespace varnok::data
