// Carry-less multiply folding for a reflected 16-bit CRC.
//
// 16 bytes loaded little-endian form a 128-bit polynomial with the first message bit as its
// highest term: the physically low 64 bits hold the higher-degree half. A fold across D bits
// multiplies the low half by x^(D+15) and the high half by x^(D-49) modulo P; the offsets absorb
// the extra x of a reflected carry-less product and the 48-bit placement of a 16-bit constant in
// a 64-bit lane. Every constant is a reflected 16-bit remainder x^k mod P.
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

constexpr uint64_t kFold1024Low = XPowMod(1024 + 15);
constexpr uint64_t kFold1024High = XPowMod(1024 - 49);
constexpr uint64_t kFold128Low = XPowMod(128 + 15);
constexpr uint64_t kFold128High = XPowMod(128 - 49);
constexpr uint64_t kMu = BarrettMu();
// P without its x^16 term, placed so that the low 16 terms of q * P land in 16-bit word 4.
constexpr uint64_t kPolyLane = uint64_t{kReflectedPoly} << 1;

static_assert(kFold1024Low == 0x9c01 && kFold1024High == 0x0cc1);
static_assert(kFold128Low == 0x90c1 && kFold128High == 0xccc1);
static_assert(kMu == 0xf0ffebffcfffbfff);

}  // namespace

#if defined(__x86_64__) || defined(__i386__)

namespace {

__attribute__((target("pclmul"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)), next);
}

__attribute__((target("pclmul"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

__attribute__((target("pclmul"))) uint16_t CrcUpdateClmul(const uint8_t* block, std::size_t count,
                                                          uint16_t crc) {
  if (count < 16) return CrcUpdateByteTable(block, count, crc);
  // The odd bytes go first through the table, so that the vectors end exactly at the end.
  const std::size_t head = count % 16;
  crc = CrcUpdateByteTable(block, head, crc);
  const uint8_t* p = block + head;
  std::size_t n = count - head;

  const __m128i k128 = _mm_set_epi64x(kFold128High, kFold128Low);
  // The running CRC joins the first two message bytes.
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(crc));
  if (n >= 128) {
    // Eight accumulators, 128 bytes a step; named so that they stay in registers.
    __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48), x4 = Load(p + 64),
            x5 = Load(p + 80), x6 = Load(p + 96), x7 = Load(p + 112);
    p += 128;
    n -= 128;
    const __m128i k1024 = _mm_set_epi64x(kFold1024High, kFold1024Low);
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
    x0 = Fold(x0, k128, x1);
    x0 = Fold(x0, k128, x2);
    x0 = Fold(x0, k128, x3);
    x0 = Fold(x0, k128, x4);
    x0 = Fold(x0, k128, x5);
    x0 = Fold(x0, k128, x6);
    x0 = Fold(x0, k128, x7);
  } else {
    p += 16;
    n -= 16;
  }
  for (; n >= 16; p += 16, n -= 16) x0 = Fold(x0, k128, Load(p));

  // 128 bits to 80: the high-degree half times x^128, the low half moved up by 64. What is left,
  // T, is the message times x^64, and its top 80 bits hold a value congruent to message * x^16.
  const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(x0, _mm_set_epi64x(0, kFold128High), 0x00),
                                  _mm_srli_si128(x0, 8));
  // Barrett: q = floor(T / P) from the top 64 terms, then T - q * P in word 4.
  const __m128i barrett = _mm_set_epi64x(kPolyLane, kMu);
  const __m128i q = _mm_clmulepi64_si128(t, barrett, 0x00);
  const __m128i qp = _mm_clmulepi64_si128(q, barrett, 0x10);
  return static_cast<uint16_t>(_mm_extract_epi16(_mm_xor_si128(t, qp), 4));
}

#else

uint16_t CrcUpdateClmul(const uint8_t* block, std::size_t count, uint16_t crc) {
  return CrcUpdateSlicing16(block, count, crc);
}

#endif

}  // namespace crc16
