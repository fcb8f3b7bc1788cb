#include "crc16/crc16.h"

namespace crc16 {

uint16_t CrcUpdateByteTable(const uint8_t* block, std::size_t count, uint16_t crc) {
  for (std::size_t i = 0; i < count; ++i) crc = CrcUpdateByte(crc, block[i]);
  return crc;
}

bool CrcKernelAvailable(CrcKernel kernel) {
  switch (kernel) {
    case CrcKernel::kByteTable:
    case CrcKernel::kSlicing16:
      return true;
    case CrcKernel::kClmul:
#if defined(__x86_64__) || defined(__i386__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("pclmul");
#else
      return false;
#endif
  }
  return false;
}

uint16_t CrcUpdateWith(CrcKernel kernel, const uint8_t* block, std::size_t count, uint16_t crc) {
  switch (kernel) {
    case CrcKernel::kByteTable:
      return CrcUpdateByteTable(block, count, crc);
    case CrcKernel::kSlicing16:
      return CrcUpdateSlicing16(block, count, crc);
    case CrcKernel::kClmul:
      return CrcUpdateClmul(block, count, crc);
  }
  return crc;
}

CrcKernel ActiveCrcKernel() {
  static const CrcKernel kernel =
      CrcKernelAvailable(CrcKernel::kClmul) ? CrcKernel::kClmul : CrcKernel::kSlicing16;
  return kernel;
}

uint16_t CrcUpdateBlock(const uint8_t* block, std::size_t count, uint16_t crc) {
  // Below 16 bytes neither wide kernel has a whole step to do.
  if (count < 16) return CrcUpdateByteTable(block, count, crc);
  if (ActiveCrcKernel() == CrcKernel::kClmul) return CrcUpdateClmul(block, count, crc);
  return CrcUpdateSlicing16(block, count, crc);
}

// Reflected form: bit 15 is the coefficient of x^0, bit 0 that of x^15, so a right shift is a
// multiplication by x.
uint16_t CrcMultiply(uint16_t a, uint16_t b) {
  uint16_t product = 0;
  for (uint16_t m = 0x8000; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = static_cast<uint16_t>((b & 1) ? (b >> 1) ^ kReflectedPoly : b >> 1);
  }
  return product;
}

uint16_t CrcShiftFactor(uint64_t byte_count) {
  // Square and multiply over the bits of byte_count, starting from x^8.
  uint16_t result = 0x8000;  // x^0
  uint16_t power = 0x0080;   // x^8
  while (byte_count != 0) {
    if (byte_count & 1) result = CrcMultiply(result, power);
    power = CrcMultiply(power, power);
    byte_count >>= 1;
  }
  return result;
}

uint16_t CrcCombine(uint16_t crc_a, uint16_t crc_b, uint64_t length_b) {
  return static_cast<uint16_t>(CrcMultiply(crc_a, CrcShiftFactor(length_b)) ^ crc_b);
}

}  // namespace crc16
