// The SpartaDOS and MyDOS volumes the data files hold, made and filled by the file systems of
// dosfs/, the same code that puts a PC file on a disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/atari_disk.h"

namespace varnok::data {

// varnok's empty, non-bootable volumes (dosfs::WriteBlankVolume) on an otherwise zero disk:
// SpartaDOS with 713 sectors free (7-719; 720 stays used, as BW-DOS keeps it), MyDOS with 708.
void FormatSpartaVolume(AtariDisk& disk);
void FormatMyDosVolume(AtariDisk& disk);

// Adds a closed file "NAME.EXT" with `bytes` to the main directory, as dosfs::WriteFile writes
// it, taking sectors only inside `room`. False with `error` set, and the disk unchanged, when
// the name is bad or taken, the directory is full or the file does not fit.
bool AddSpartaFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                   SectorRange room, std::string& error);
bool AddMyDosFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                  SectorRange room, std::string& error);

}  // namespace varnok::data
