// Carry-less multiply folding for a reflected 16-bit CRC, over 128-bit registers (PCLMULQDQ) and
// over 256- and 512-bit registers (VPCLMULQDQ). Each kernel carries its instruction set in a
// target attribute, so the build machine's flags never decide what the program runs; the caller
// makes sure the processor has it.
//
// 16 bytes loaded little-endian form a 128-bit polynomial with the first message bit as its
// highest term: the physically low 64 bits hold the higher-degree half. A fold across D bits
// multiplies the low half by x^(D+15) and the high half by x^(D-49) modulo P; the offsets absorb
// the extra x of a reflected carry-less product and the 48-bit placement of a 16-bit constant in
// a 64-bit lane. Every constant is a reflected 16-bit remainder x^k mod P. A wide register is a
// row of independent 128-bit lanes, so the same pair folds every lane.
#include "crc16/crc16.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace crc16 {
namespace {

// x^k mod P, reflected.
constexpr uint64_t XPowMod(unsigned k) {
  uint16_t v = 0x8000;
  for (unsigned i = 0; i < k; ++i)
    v = static_cast<uint16_t>((v >> 1) ^ ((v & 1) ? kReflectedPoly : 0));
  return v;
}

// floor(x^79 / P) (degree 63), reflected into 64 bits: the Barrett multiplier. The extra x of
// the reflected product makes it act as floor(x^80 / P).
constexpr uint64_t BarrettMu() {
  unsigned __int128 rest = static_cast<unsigned __int128>(1) << 79;
  const unsigned __int128 poly = 0x18005;
  uint64_t quotient = 0;
  for (int bit = 79; bit >= 16; --bit) {
    if ((rest >> bit) & 1) {
      rest ^= poly << (bit - 16);
      quotient |= uint64_t{1} << (bit - 16);
    }
  }
  uint64_t reflected = 0;
  for (int i = 0; i < 64; ++i) reflected |= ((quotient >> i) & 1) << (63 - i);
  return reflected;
}

// The multipliers of a 128-bit lane's two halves for a fold across `bits` bits.
struct FoldPair {
  uint64_t low, high;
};
constexpr FoldPair FoldAcross(unsigned bits) { return {XPowMod(bits + 15), XPowMod(bits - 49)}; }

constexpr FoldPair kFold2048 = FoldAcross(2048);
constexpr FoldPair kFold1024 = FoldAcross(1024);
constexpr FoldPair kFold512 = FoldAcross(512);
constexpr FoldPair kFold256 = FoldAcross(256);
constexpr FoldPair kFold128 = FoldAcross(128);
constexpr uint64_t kMu = BarrettMu();
// P without its x^16 term, placed so that the low 16 terms of q * P land in 16-bit word 4.
constexpr uint64_t kPolyLane = uint64_t{kReflectedPoly} << 1;

static_assert(kFold2048.low == 0xfcc1 && kFold2048.high == 0x999d);
static_assert(kFold1024.low == 0x9c01 && kFold1024.high == 0x0cc1);
static_assert(kFold512.low == 0xf0c1 && kFold512.high == 0xbffa);
static_assert(kFold256.low == 0xac01 && kFold256.high == 0x955d);
static_assert(kFold128.low == 0x90c1 && kFold128.high == 0xccc1);
static_assert(kMu == 0xf0ffebffcfffbfff);

}  // namespace

#if defined(__x86_64__) || defined(__i386__)

// The instruction sets of the wide kernels: everything the function may use, the 128-bit steps
// they share included.
#define CRC_TARGET_YMM "pclmul,avx2,vpclmulqdq"
#define CRC_TARGET_ZMM "pclmul,avx512f,avx512vl,vpclmulqdq"

namespace {

// The odd bytes go first through the table, so that the vectors end exactly at the end and no
// load reaches past it. Leaves a multiple of 16 bytes in `count`.
const uint8_t* TakeHead(const uint8_t* block, std::size_t& count, uint16_t& crc) {
  const std::size_t head = count % 16;
  crc = CrcUpdateByteTable(block, head, crc);
  count -= head;
  return block + head;
}

__attribute__((target("pclmul"))) inline __m128i Constants(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

__attribute__((target("pclmul"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)), next);
}

__attribute__((target("pclmul"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The running CRC joins the first two message bytes.
__attribute__((target("pclmul"))) inline __m128i WithCrc(uint16_t crc) {
  return _mm_cvtsi32_si128(crc);
}

// Where every kernel ends: the 16-byte steps left after its wide ones, from the accumulator `x0`
// of everything before `p`, then the reduction to 16 bits. `n` is a multiple of 16.
__attribute__((target("pclmul"))) inline uint16_t FinishClmul(__m128i x0, const uint8_t* p,
                                                              std::size_t n) {
  const __m128i k128 = Constants(kFold128);
  for (; n >= 16; p += 16, n -= 16) x0 = Fold(x0, k128, Load(p));

  // 128 bits to 80: the high-degree half times x^128, the low half moved up by 64. What is left,
  // T, is the message times x^64, and its top 80 bits hold a value congruent to message * x^16.
  const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(x0, _mm_set_epi64x(0, kFold128.high), 0x00),
                                  _mm_srli_si128(x0, 8));
  // Barrett: q = floor(T / P) from the top 64 terms, then T - q * P in word 4.
  const __m128i barrett = _mm_set_epi64x(kPolyLane, static_cast<long long>(kMu));
  const __m128i q = _mm_clmulepi64_si128(t, barrett, 0x00);
  const __m128i qp = _mm_clmulepi64_si128(q, barrett, 0x10);
  return static_cast<uint16_t>(_mm_extract_epi16(_mm_xor_si128(t, qp), 4));
}

// Blocks too short for a kernel's wide steps start with one 16-byte vector.
__attribute__((target("pclmul"))) inline uint16_t FoldShort(const uint8_t* p, std::size_t n,
                                                            uint16_t crc) {
  return FinishClmul(_mm_xor_si128(Load(p), WithCrc(crc)), p + 16, n - 16);
}

__attribute__((target(CRC_TARGET_YMM))) inline __m256i Constants256(FoldPair k) {
  return _mm256_broadcastsi128_si256(Constants(k));
}

__attribute__((target(CRC_TARGET_YMM))) inline __m256i Fold256(__m256i acc, __m256i k,
                                                               __m256i next) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(acc, k, 0x00),
                                           _mm256_clmulepi64_epi128(acc, k, 0x11)),
                          next);
}

__attribute__((target(CRC_TARGET_YMM))) inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target(CRC_TARGET_ZMM))) inline __m512i Constants512(FoldPair k) {
  const auto low = static_cast<long long>(k.low), high = static_cast<long long>(k.high);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

__attribute__((target(CRC_TARGET_ZMM))) inline __m512i Fold512(__m512i acc, __m512i k,
                                                               __m512i next) {
  // 0x96: the three-way XOR.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00),
                                   _mm512_clmulepi64_epi128(acc, k, 0x11), next, 0x96);
}

// 128-bit lane `i` (0-3). The masked form with its zero source: GCC 12 takes the plain form's
// undefined source for an uninitialised variable.
template <int i>
__attribute__((target(CRC_TARGET_ZMM))) inline __m128i Lane(__m512i z) {
  return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, z, i);
}

__attribute__((target(CRC_TARGET_ZMM))) inline __m512i Load512(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

}  // namespace

__attribute__((target("pclmul"))) uint16_t CrcUpdateClmul(const uint8_t* block, std::size_t count,
                                                          uint16_t crc) {
  if (count < 16) return CrcUpdateByteTable(block, count, crc);
  std::size_t n = count;
  const uint8_t* p = TakeHead(block, n, crc);
  if (n < 128) return FoldShort(p, n, crc);

  // Eight accumulators, 128 bytes a step; named so that they stay in registers.
  __m128i x0 = _mm_xor_si128(Load(p), WithCrc(crc)), x1 = Load(p + 16), x2 = Load(p + 32),
          x3 = Load(p + 48), x4 = Load(p + 64), x5 = Load(p + 80), x6 = Load(p + 96),
          x7 = Load(p + 112);
  p += 128;
  n -= 128;
  const __m128i k1024 = Constants(kFold1024);
  while (n >= 128) {
    x0 = Fold(x0, k1024, Load(p));
    x1 = Fold(x1, k1024, Load(p + 16));
    x2 = Fold(x2, k1024, Load(p + 32));
    x3 = Fold(x3, k1024, Load(p + 48));
    x4 = Fold(x4, k1024, Load(p + 64));
    x5 = Fold(x5, k1024, Load(p + 80));
    x6 = Fold(x6, k1024, Load(p + 96));
    x7 = Fold(x7, k1024, Load(p + 112));
    p += 128;
    n -= 128;
  }
  const __m128i k128 = Constants(kFold128);
  x0 = Fold(x0, k128, x1);
  x0 = Fold(x0, k128, x2);
  x0 = Fold(x0, k128, x3);
  x0 = Fold(x0, k128, x4);
  x0 = Fold(x0, k128, x5);
  x0 = Fold(x0, k128, x6);
  x0 = Fold(x0, k128, x7);
  return FinishClmul(x0, p, n);
}

__attribute__((target(CRC_TARGET_YMM))) uint16_t CrcUpdateVpclmul256(const uint8_t* block,
                                                                     std::size_t count,
                                                                     uint16_t crc) {
  if (count < 16) return CrcUpdateByteTable(block, count, crc);
  std::size_t n = count;
  const uint8_t* p = TakeHead(block, n, crc);
  if (n < 256) return FoldShort(p, n, crc);

  // Eight accumulators of two lanes, 256 bytes a step.
  __m256i y0 = _mm256_xor_si256(Load256(p), _mm256_zextsi128_si256(WithCrc(crc))),
          y1 = Load256(p + 32), y2 = Load256(p + 64), y3 = Load256(p + 96), y4 = Load256(p + 128),
          y5 = Load256(p + 160), y6 = Load256(p + 192), y7 = Load256(p + 224);
  p += 256;
  n -= 256;
  const __m256i k2048 = Constants256(kFold2048);
  while (n >= 256) {
    y0 = Fold256(y0, k2048, Load256(p));
    y1 = Fold256(y1, k2048, Load256(p + 32));
    y2 = Fold256(y2, k2048, Load256(p + 64));
    y3 = Fold256(y3, k2048, Load256(p + 96));
    y4 = Fold256(y4, k2048, Load256(p + 128));
    y5 = Fold256(y5, k2048, Load256(p + 160));
    y6 = Fold256(y6, k2048, Load256(p + 192));
    y7 = Fold256(y7, k2048, Load256(p + 224));
    p += 256;
    n -= 256;
  }
  const __m256i k256 = Constants256(kFold256);
  y0 = Fold256(y0, k256, y1);
  y0 = Fold256(y0, k256, y2);
  y0 = Fold256(y0, k256, y3);
  y0 = Fold256(y0, k256, y4);
  y0 = Fold256(y0, k256, y5);
  y0 = Fold256(y0, k256, y6);
  y0 = Fold256(y0, k256, y7);
  for (; n >= 32; p += 32, n -= 32) y0 = Fold256(y0, k256, Load256(p));
  // The two lanes into one.
  const __m128i x0 =
      Fold(_mm256_castsi256_si128(y0), Constants(kFold128), _mm256_extracti128_si256(y0, 1));
  return FinishClmul(x0, p, n);
}

__attribute__((target(CRC_TARGET_ZMM))) uint16_t CrcUpdateVpclmul512(const uint8_t* block,
                                                                     std::size_t count,
                                                                     uint16_t crc) {
  if (count < 16) return CrcUpdateByteTable(block, count, crc);
  std::size_t n = count;
  const uint8_t* p = TakeHead(block, n, crc);
  if (n < 256) return FoldShort(p, n, crc);

  // Four accumulators of four lanes, 256 bytes a step.
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(WithCrc(crc))),
          z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
  p += 256;
  n -= 256;
  const __m512i k2048 = Constants512(kFold2048);
  while (n >= 256) {
    z0 = Fold512(z0, k2048, Load512(p));
    z1 = Fold512(z1, k2048, Load512(p + 64));
    z2 = Fold512(z2, k2048, Load512(p + 128));
    z3 = Fold512(z3, k2048, Load512(p + 192));
    p += 256;
    n -= 256;
  }
  const __m512i k512 = Constants512(kFold512);
  z0 = Fold512(z0, k512, z1);
  z0 = Fold512(z0, k512, z2);
  z0 = Fold512(z0, k512, z3);
  for (; n >= 64; p += 64, n -= 64) z0 = Fold512(z0, k512, Load512(p));
  // The four lanes into one, first to last.
  const __m128i k128 = Constants(kFold128);
  __m128i x0 = Fold(Lane<0>(z0), k128, Lane<1>(z0));
  x0 = Fold(x0, k128, Lane<2>(z0));
  x0 = Fold(x0, k128, Lane<3>(z0));
  return FinishClmul(x0, p, n);
}

#undef CRC_TARGET_YMM
#undef CRC_TARGET_ZMM

#else

// Never chosen where the instructions do not exist; the same result all the same.
uint16_t CrcUpdateClmul(const uint8_t* block, std::size_t count, uint16_t crc) {
  return CrcUpdateSlicing16(block, count, crc);
}
uint16_t CrcUpdateVpclmul256(const uint8_t* block, std::size_t count, uint16_t crc) {
  return CrcUpdateSlicing16(block, count, crc);
}
uint16_t CrcUpdateVpclmul512(const uint8_t* block, std::size_t count, uint16_t crc) {
  return CrcUpdateSlicing16(block, count, crc);
}

#endif

}  // namespace crc16
