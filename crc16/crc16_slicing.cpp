// Slicing-by-16: entry i of table k is the CRC of byte i followed by k zero bytes, so 16 bytes
// fold with 16 independent look-ups.
#include <array>
#include <bit>
#include <cstring>

#include "crc16/crc16.h"

namespace crc16 {
namespace {

using SliceTables = std::array<std::array<uint16_t, 256>, 16>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  t[0] = kCrcTable;
  // Each table adds one zero byte to the one before it. For example, t[1][1] =
  // CrcUpdateByte(0xC0C1, 0) = 0x00C0 ^ kCrcTable[0xC1] = 0x00C0 ^ 0x90C1 = 0x9001.
  for (std::size_t k = 1; k < 16; ++k) {
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = CrcUpdateByte(t[k - 1][i], 0);
  }
  return t;
}
constexpr SliceTables kSlice = MakeSliceTables();

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  // The look-ups take the first message byte from the low 8 bits, so a big-endian load has to be
  // swapped.
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

uint16_t CrcUpdateSlicing16(const uint8_t* block, std::size_t count, uint16_t crc) {
  while (count >= 16) {
    // The 16-bit CRC overlaps only the first two bytes. The first byte has 15 bytes after it and
    // so uses table 15; the last uses table 0.
    const uint64_t a = LoadLittleEndian64(block) ^ crc;
    const uint64_t b = LoadLittleEndian64(block + 8);
    crc = kSlice[15][a & 0xFF] ^ kSlice[14][(a >> 8) & 0xFF] ^ kSlice[13][(a >> 16) & 0xFF] ^
          kSlice[12][(a >> 24) & 0xFF] ^ kSlice[11][(a >> 32) & 0xFF] ^
          kSlice[10][(a >> 40) & 0xFF] ^ kSlice[9][(a >> 48) & 0xFF] ^ kSlice[8][a >> 56] ^
          kSlice[7][b & 0xFF] ^ kSlice[6][(b >> 8) & 0xFF] ^ kSlice[5][(b >> 16) & 0xFF] ^
          kSlice[4][(b >> 24) & 0xFF] ^ kSlice[3][(b >> 32) & 0xFF] ^ kSlice[2][(b >> 40) & 0xFF] ^
          kSlice[1][(b >> 48) & 0xFF] ^ kSlice[0][b >> 56];
    block += 16;
    count -= 16;
  }
  // The 0 to 15 bytes left over are folded singly; with none left, crc comes back unchanged.
  return CrcUpdateByteTable(block, count, crc);
}

}  // namespace crc16
