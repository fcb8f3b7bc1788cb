// VARNOK's side of the CRC: the table each transfer builds at its start, with its progress dots.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/runtime.h"

namespace crc16 {

using CrcTable = std::array<int32_t, 256>;

// Clears the screen, works out the 256 entries printing one "." after each, ends the line and
// clears the screen again.
void BuildCrcTable(rt::Runtime& rt, CrcTable& table);
// Folds one byte into `crc_value` (the shared CrcValue, 0-65535).
inline void CrcUpdate(int32_t& crc_value, const CrcTable& table, uint8_t byte) {
  crc_value = (crc_value >> 8) ^ table[(byte ^ crc_value) & 0xFF];
}

}  // namespace crc16
