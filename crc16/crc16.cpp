#include "crc16/crc16.h"

#include <atomic>

namespace crc16 {

uint16_t CrcUpdateByteTable(const uint8_t* block, std::size_t count, uint16_t crc) {
  for (std::size_t i = 0; i < count; ++i) crc = CrcUpdateByte(crc, block[i]);
  return crc;
}

bool CrcKernelAvailable(CrcKernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const bool clmul = __builtin_cpu_supports("pclmul");
  const bool vpclmul = clmul && __builtin_cpu_supports("vpclmulqdq");
  // The run-time library reports AVX2 and AVX-512 only where the system saves their registers.
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
  const bool clmul = false, vpclmul = false, avx2 = false, avx512 = false;
#endif
  switch (kernel) {
    case CrcKernel::kByteTable:
    case CrcKernel::kSlicing16:
      return true;
    case CrcKernel::kClmul:
      return clmul;
    case CrcKernel::kVpclmul256:
      return vpclmul && avx2;
    case CrcKernel::kVpclmul512:
      return vpclmul && avx512;
  }
  return false;
}

const char* CrcKernelName(CrcKernel kernel) {
  switch (kernel) {
    case CrcKernel::kByteTable:
      return "byte_table";
    case CrcKernel::kSlicing16:
      return "slicing16";
    case CrcKernel::kClmul:
      return "clmul";
    case CrcKernel::kVpclmul256:
      return "vpclmul256";
    case CrcKernel::kVpclmul512:
      return "vpclmul512";
  }
  return "?";
}

uint16_t CrcUpdateWith(CrcKernel kernel, const uint8_t* block, std::size_t count, uint16_t crc) {
  switch (kernel) {
    case CrcKernel::kByteTable:
      return CrcUpdateByteTable(block, count, crc);
    case CrcKernel::kSlicing16:
      return CrcUpdateSlicing16(block, count, crc);
    case CrcKernel::kClmul:
      return CrcUpdateClmul(block, count, crc);
    case CrcKernel::kVpclmul256:
      return CrcUpdateVpclmul256(block, count, crc);
    case CrcKernel::kVpclmul512:
      return CrcUpdateVpclmul512(block, count, crc);
  }
  return crc;
}

CrcKernel FastestCrcKernel() {
  CrcKernel fastest = CrcKernel::kSlicing16;
  for (CrcKernel kernel : kCrcKernels) {
    if (kernel != CrcKernel::kByteTable && CrcKernelAvailable(kernel)) fastest = kernel;
  }
  return fastest;
}

namespace {

// Chosen when the program starts. Anything that runs before (another file's static constructor)
// finds it zero, the byte table: slow but right.
std::atomic<CrcKernel> active_kernel{FastestCrcKernel()};
static_assert(static_cast<int>(CrcKernel::kByteTable) == 0);

}  // namespace

CrcKernel ActiveCrcKernel() { return active_kernel.load(std::memory_order_relaxed); }

bool UseCrcKernel(CrcKernel kernel) {
  if (!CrcKernelAvailable(kernel)) return false;
  active_kernel.store(kernel, std::memory_order_relaxed);
  return true;
}

uint16_t CrcUpdateBlock(const uint8_t* block, std::size_t count, uint16_t crc) {
  // Below 16 bytes no wide kernel has a whole step to do.
  if (count < 16) return CrcUpdateByteTable(block, count, crc);
  return CrcUpdateWith(ActiveCrcKernel(), block, count, crc);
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
