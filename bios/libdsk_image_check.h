// Checks of an image file before LibDsk reads it. LibDsk's readers trust the sizes and counts
// inside a file: a damaged CPCEMU or CopyQM image makes it read past its buffers, divide by
// zero or free twice, and a compressed one goes through unpackers that do the same. So the
// LibDsk medium hands LibDsk no file of those kinds that these checks refuse.
//
// What is checked, by the file's own signature (whatever the type asked for):
// - compressed files (SQ, TeleDisk's advanced compression), which LibDsk unpacks before any
//   driver sees them: refused, since what comes out cannot be checked before LibDsk reads it;
// - CPCEMU .dsk and extended .dsk (edsk): one or two sides, no more tracks than the extended
//   table holds, every track inside the file with its Track-Info header, sector size codes 0-7,
//   and every sector's data inside its track;
// - CopyQM: the comment inside the file, one or two sides, at most 255 sectors a track, no more
//   bytes than kLargestLibDskImageBytes, the packed data complete and its CRC as the header says.
// Other types pass: ImageDisk, the raw types and the rest read what they trust without harm.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace disk {

// No 40-track disk of any type is larger (an extended CPCEMU image of 40 tracks on two sides
// with the largest tracks it names is about 5 MB): a file or unpacked disk larger than this is
// refused before LibDsk reads it, which for most types means reading all of it into memory.
inline constexpr off_t kLargestLibDskImageBytes = off_t{8} << 20;

// Why the drivers `types` (LibDsk names, tried in turn) must not read the image `bytes`; empty
// when nothing is wrong that these checks know of.
std::string LibDskImageProblem(const std::vector<std::string>& types,
                               std::span<const uint8_t> bytes);

// The same for the regular file at `path`; empty also for a device or a file that cannot be
// read (LibDsk then says why it cannot open it).
std::string LibDskImageFileProblem(const std::vector<std::string>& types, const std::string& path);

// The CRCs LibDsk checks: TeleDisk's header CRC (CRC-16, polynomial A097h, MSB first, initial
// 0) and CopyQM's data CRC (the reflected CRC-32 table indexed with six bits only, as CopyQM
// computes it).
uint16_t TeleDiskCrc(std::span<const uint8_t> bytes);
uint32_t CopyQmCrc(uint32_t crc, uint8_t byte);

}  // namespace disk
