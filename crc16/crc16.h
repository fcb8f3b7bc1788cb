// CRC-16/ARC (also CRC-16/IBM): polynomial 0x8005 processed reflected (0xA001), initial value 0,
// no final XOR. "123456789" gives 0xBB3D. Shared by VARNOK's transfers and TALLIER's list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc16 {

inline constexpr uint16_t kReflectedPoly = 0xA001;

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kReflectedPoly : c >> 1;
    table[i] = static_cast<uint16_t>(c);
  }
  return table;
}
// The table as a constant of the program: entry 1 is 0xC0C1, entry 128 0xA001, entry 255 0x4040.
inline constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// Folds one byte: crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF].
constexpr uint16_t CrcUpdateByte(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
}

// Folds `count` bytes in order into `crc`, with the fastest kernel this processor has.
uint16_t CrcUpdateBlock(const uint8_t* block, std::size_t count, uint16_t crc);

}  // namespace crc16
