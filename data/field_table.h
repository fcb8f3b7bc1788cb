// Sector layouts written from tables: one row per field.
#pragma once

#include <cstdint>
#include <span>

#include "data/atari_disk.h"

namespace varnok::data {

// A little-endian number of `size` bytes (1-3) at `offset` in a sector.
struct Field {
  int offset;
  int size;
  uint32_t value;
};

inline void WriteFields(SectorData& s, std::span<const Field> fields) {
  for (const Field& f : fields) {
    for (int i = 0; i < f.size; ++i) s.at(f.offset + i) = (f.value >> (8 * i)) & 0xFF;
  }
}

// Puts machine code at a 6502 address inside the boot sectors that the OS loads to
// `load_address`, 128 bytes a sector from sector 1 on.
inline void WriteBootCode(AtariDisk& disk, uint32_t load_address, uint32_t address,
                          std::span<const uint8_t> code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const uint32_t at = address + i - load_address;
    At(disk, 1 + at / kBootSectorSize).at(at % kBootSectorSize) = code[i];
  }
}

}  // namespace varnok::data
