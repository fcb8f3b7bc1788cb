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

// Folds `count` bytes in order into `crc`, with the active kernel (below).
uint16_t CrcUpdateBlock(const uint8_t* block, std::size_t count, uint16_t crc);

// The kernels behind CrcUpdateBlock. Each gives exactly what folding the bytes one at a time with
// CrcUpdateByte gives, for every length and start address; tests and the benchmark call them
// one by one.
enum class CrcKernel {
  kByteTable,   // one table look-up per byte
  kSlicing16,   // 16 tables, 16 bytes per step; portable
  kClmul,       // carry-less multiply folding over 128-bit registers (x86 PCLMULQDQ)
  kVpclmul256,  // the same over 256-bit registers (AVX2 and VPCLMULQDQ)
  kVpclmul512,  // the same over 512-bit registers (AVX-512F/VL and VPCLMULQDQ)
};
// Every kernel, slowest first.
inline constexpr CrcKernel kCrcKernels[] = {CrcKernel::kByteTable, CrcKernel::kSlicing16,
                                            CrcKernel::kClmul, CrcKernel::kVpclmul256,
                                            CrcKernel::kVpclmul512};
uint16_t CrcUpdateByteTable(const uint8_t* block, std::size_t count, uint16_t crc);
uint16_t CrcUpdateSlicing16(const uint8_t* block, std::size_t count, uint16_t crc);
// These three only when CrcKernelAvailable says so: elsewhere they stop on an illegal
// instruction.
uint16_t CrcUpdateClmul(const uint8_t* block, std::size_t count, uint16_t crc);
uint16_t CrcUpdateVpclmul256(const uint8_t* block, std::size_t count, uint16_t crc);
uint16_t CrcUpdateVpclmul512(const uint8_t* block, std::size_t count, uint16_t crc);
// Whether this processor can run the kernel, from what it reports (never from the build's flags).
bool CrcKernelAvailable(CrcKernel kernel);
// The short name the benchmark and the tests show: "byte_table", "slicing16", "clmul",
// "vpclmul256", "vpclmul512".
const char* CrcKernelName(CrcKernel kernel);
// Runs the named kernel.
uint16_t CrcUpdateWith(CrcKernel kernel, const uint8_t* block, std::size_t count, uint16_t crc);
// The fastest kernel this processor can run.
CrcKernel FastestCrcKernel();
// The kernel CrcUpdateBlock uses for pieces of 16 bytes and more: FastestCrcKernel(), chosen when
// the program starts, unless UseCrcKernel has set another.
CrcKernel ActiveCrcKernel();
// Makes `kernel` the active one, for tests and benchmarks; false, and no change, when the
// processor cannot run it. Safe beside running updates, which take one kernel or the other.
bool UseCrcKernel(CrcKernel kernel);

// Arithmetic on CRC values as reflected polynomials modulo 0x18005, for joining partial CRCs.
// The product a * b mod P.
uint16_t CrcMultiply(uint16_t a, uint16_t b);
// x^(8 * byte_count) mod P: what a CRC is multiplied by when byte_count bytes follow it.
uint16_t CrcShiftFactor(uint64_t byte_count);
// The CRC of A followed by B, from the CRC of A (any running value), the CRC of B started from 0,
// and the length of B: CRC(A||B) = CRC(A) * x^(8|B|) mod P xor CRC(B).
uint16_t CrcCombine(uint16_t crc_a, uint16_t crc_b, uint64_t length_b);

}  // namespace crc16
