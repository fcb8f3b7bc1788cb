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

// The kernels behind CrcUpdateBlock. Each gives exactly what folding the bytes one at a time with
// CrcUpdateByte gives, for every length and start address; tests and the benchmark call them
// one by one.
enum class CrcKernel {
  kByteTable,  // one table look-up per byte
  kSlicing16,  // 16 tables, 16 bytes per step; portable
  kClmul,      // carry-less multiply folding (x86 PCLMULQDQ)
};
uint16_t CrcUpdateByteTable(const uint8_t* block, std::size_t count, uint16_t crc);
uint16_t CrcUpdateSlicing16(const uint8_t* block, std::size_t count, uint16_t crc);
// Only to be called when CrcKernelAvailable(CrcKernel::kClmul).
uint16_t CrcUpdateClmul(const uint8_t* block, std::size_t count, uint16_t crc);
// Whether this processor (and this build) can run the kernel.
bool CrcKernelAvailable(CrcKernel kernel);
// Runs the named kernel.
uint16_t CrcUpdateWith(CrcKernel kernel, const uint8_t* block, std::size_t count, uint16_t crc);
// The kernel CrcUpdateBlock uses for pieces of 16 bytes and more.
CrcKernel ActiveCrcKernel();

// Arithmetic on CRC values as reflected polynomials modulo 0x18005, for joining partial CRCs.
// The product a * b mod P.
uint16_t CrcMultiply(uint16_t a, uint16_t b);
// x^(8 * byte_count) mod P: what a CRC is multiplied by when byte_count bytes follow it.
uint16_t CrcShiftFactor(uint64_t byte_count);
// The CRC of A followed by B, from the CRC of A (any running value), the CRC of B started from 0,
// and the length of B: CRC(A||B) = CRC(A) * x^(8|B|) mod P xor CRC(B).
uint16_t CrcCombine(uint16_t crc_a, uint16_t crc_b, uint64_t length_b);

}  // namespace crc16
