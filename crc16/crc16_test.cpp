/*
 * Checks each CRC kernel against known values and against BitwiseCrc, over many lengths,
 * alignments, block edges and ways of cutting the input. The EveryKernel tests run once per entry
 * of kCrcKernels and skip a kernel the processor lacks; the plain tests cover the table, the
 * choice of kernel and the joining of partial CRCs. Random input comes from a seed that is traced
 * with each failure. The active kernel is shared by the whole process, so a test that changes it
 * holds an ActiveKernelKept to restore it for the tests that follow.
 */
#include "crc16/crc16.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/reference_crc.h"
#include "testing/seed.h"

namespace crc16 {
namespace {

using varnok::testing_support::BitwiseCrc;
using varnok::testing_support::HowToRepeat;
using varnok::testing_support::TestSeed;

uint16_t Crc(CrcKernel kernel, std::string_view text) {
  return CrcUpdateWith(kernel, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
}

// Random bytes starting at a 64-byte boundary, with room for every start offset below 64.
struct AlignedBytes {
  // Alignment skips at most 63 bytes, which the 64 extra ones cover. An address with remainder 16
  // skips 48; with remainder 0 the outer % 64 turns 64 into 0. Only `size` bytes from base are
  // filled, so a caller that starts at an offset counts it in `size`.
  explicit AlignedBytes(std::size_t size, std::mt19937_64& rng) : storage(size + 64) {
    const auto addr = reinterpret_cast<uintptr_t>(storage.data());
    base = storage.data() + ((64 - addr % 64) % 64);
    for (std::size_t i = 0; i < size; ++i) base[i] = static_cast<uint8_t>(rng());
  }
  std::vector<uint8_t> storage;
  // Points into storage, so it is valid only as long as that vector keeps its buffer.
  uint8_t* base;
};

// Puts the kernel CrcUpdateBlock used back when the test ends.
struct ActiveKernelKept {
  // The kept kernel was already active, so the processor can run it and this call is not refused.
  ~ActiveKernelKept() { UseCrcKernel(kept); }
  // Read at construction, so the object must be declared before the test calls UseCrcKernel.
  CrcKernel kept = ActiveCrcKernel();
};

// Each kernel by itself; one the processor lacks is skipped, and says so.
class EveryKernel : public ::testing::TestWithParam<CrcKernel> {
 protected:
  // A skip in SetUp keeps the test body from running, so an unsupported kernel never reaches an
  // illegal instruction.
  void SetUp() override {
    if (!CrcKernelAvailable(kernel())) {
      GTEST_SKIP() << CrcKernelName(kernel()) << " skipped: this processor cannot run it";
    }
  }
  CrcKernel kernel() const { return GetParam(); }
  uint16_t Update(const uint8_t* block, std::size_t count, uint16_t crc) const {
    return CrcUpdateWith(kernel(), block, count, crc);
  }
};

TEST_P(EveryKernel, CatalogueValues) {
  EXPECT_EQ(Crc(kernel(), ""), 0);
  EXPECT_EQ(Crc(kernel(), "A"), 0x30C0);
  EXPECT_EQ(Crc(kernel(), "abc"), 0x9738);
  EXPECT_EQ(Crc(kernel(), "123456789"), 0xBB3D);
  // From 0, zero bytes keep the CRC at 0, because entry 0 of the table is 0.
  EXPECT_EQ(Crc(kernel(), std::string(100000, '\0')), 0);
  // Long enough to pass through every stage of the wide kernels.
  std::string text;
  // This makes 2700 bytes. In the two widest kernels 12 odd bytes go through the table first, and
  // the other 2688 are ten blocks of 256 with 128 left for narrower steps.
  for (int i = 0; i < 300; ++i) text += "123456789";
  EXPECT_EQ(Crc(kernel(), text),
            BitwiseCrc(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0));
}

// Every length 0-1024 from every start offset 0-63, then longer lengths sampled to 5000, which
// take the wide kernels through many steps of their main loops.
TEST_P(EveryKernel, MatchesTheBitwiseFormAtEveryLengthAndAlignment) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  constexpr std::size_t kMaxLength = 5000;
  // The 64 extra bytes let the longest length, 5000, start at the largest offset, 63.
  AlignedBytes bytes(kMaxLength + 64, rng);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 1024; ++n) lengths.push_back(n);
  // Steps of 1 to 29 bytes, drawn once, so all offsets share one list of lengths.
  for (std::size_t n = 1025; n <= kMaxLength; n += 1 + rng() % 29) lengths.push_back(n);
  // The random steps may jump over these block boundaries, so they are named; a length listed
  // twice is just checked twice.
  for (std::size_t n : {2047, 2048, 2049, 4095, 4096, 4097, 5000}) lengths.push_back(n);

  for (std::size_t align = 0; align < 64; ++align) {
    const uint8_t* start = bytes.base + align;
    // Most runs start from a running value, as when a file is read in blocks; some from 0.
    const uint16_t initial = (align % 4) ? static_cast<uint16_t>(rng()) : 0;
    // expected[n] is the CRC of the first n bytes, made from expected[n - 1] with one more byte.
    // One pass over 5000 bytes thus serves all lengths at this offset.
    std::vector<uint16_t> expected(kMaxLength + 1);
    expected[0] = initial;
    for (std::size_t n = 1; n <= kMaxLength; ++n)
      expected[n] = BitwiseCrc(start + n - 1, 1, expected[n - 1]);
    for (std::size_t n : lengths) {
      ASSERT_EQ(Update(start, n, initial), expected[n])
          << "length " << n << ", offset " << align << ", initial " << initial;
    }
  }
}

// Bytes on one page between two pages that cannot be touched: a kernel that reads a byte before
// the block or past its end stops the test with a fault.
TEST_P(EveryKernel, ReadsNothingOutsideTheBlock) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Three pages in one mapping, so that the outer two are sure to touch the middle one.
  void* map = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* const first = static_cast<uint8_t*>(map) + page;
  uint8_t* const end = first + page;
  for (uint8_t* b = first; b != end; ++b) *b = static_cast<uint8_t>(rng());
  // mprotect works on whole pages, so the block under test must begin and end exactly on page
  // boundaries for a single stray byte to fault.
  ASSERT_EQ(mprotect(map, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
  // Takes every length up to 600, then random steps of 1 to 97, never more than the page holds.
  for (std::size_t n = 0; n <= page; n += (n < 600 ? 1 : 1 + rng() % 97)) {
    const uint16_t initial = static_cast<uint16_t>(rng());
    // Flush against the end, against the start, and one byte in from each.
    const uint8_t* const starts[] = {end - n, first, n < page ? end - n - 1 : end - n,
                                     n < page ? first + 1 : first};
    // With n == page there is no room to move by a byte, so the last two starts repeat the flush
    // ones. With n == 0 the first start is `end` itself, where even one read would fault.
    for (const uint8_t* start : starts) {
      ASSERT_EQ(Update(start, n, initial), BitwiseCrc(start, n, initial))
          << "length " << n << ", offset " << (start - first);
    }
  }
  munmap(map, 3 * page);
}

// A file read in pieces: cut at random points, each piece continuing from the CRC so far.
TEST_P(EveryKernel, ChainedPiecesEqualOnePiece) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  AlignedBytes bytes(40000, rng);
  for (int round = 0; round < 300; ++round) {
    // May be 0: then all pieces are empty and the CRC must stay at its initial value.
    const std::size_t total = rng() % 40000;
    const uint16_t initial = (round % 4) ? static_cast<uint16_t>(rng()) : 0;
    // 0 and total are in the list from the start, so the pieces cover the whole input. Up to 11
    // more cuts give at most 12 pieces.
    std::vector<std::size_t> cuts = {0, total};
    for (int c = static_cast<int>(rng() % 12); c > 0; --c)
      cuts.push_back(total ? rng() % total : 0);
    // Without the sort a piece length could wrap below zero. Cuts 0, 500, 37 become 0, 37, 500,
    // which are pieces of 37 and 463 bytes; equal cuts give an empty piece, which must not change
    // the CRC.
    std::sort(cuts.begin(), cuts.end());
    uint16_t crc = initial;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
      crc = Update(bytes.base + cuts[i], cuts[i + 1] - cuts[i], crc);
    ASSERT_EQ(crc, BitwiseCrc(bytes.base, total, initial))
        << "round " << round << ", length " << total << ", " << cuts.size() - 1 << " pieces";
  }
}

// What TALLIER calls: CrcUpdateBlock with this kernel made the active one.
TEST_P(EveryKernel, IsWhatTheBlockUpdateRunsOnceMadeActive) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  // Must come before UseCrcKernel, or it would keep the kernel under test instead of the earlier
  // one.
  const ActiveKernelKept keep;
  ASSERT_TRUE(UseCrcKernel(kernel()));
  EXPECT_EQ(ActiveCrcKernel(), kernel());
  // Enough for the largest offset plus the largest length, 63 + 65535.
  AlignedBytes bytes(70000, rng);
  for (int round = 0; round < 200; ++round) {
    const std::size_t offset = rng() % 64;
    // The first half of the rounds stays at 0 to 1024 bytes. Lengths below 16 are possible there,
    // and CrcUpdateBlock gives those to the byte table whichever kernel is active.
    const std::size_t n = (round < 100) ? rng() % 1025 : rng() % 65536;
    const uint16_t initial = static_cast<uint16_t>(rng());
    ASSERT_EQ(CrcUpdateBlock(bytes.base + offset, n, initial),
              BitwiseCrc(bytes.base + offset, n, initial))
        << "length " << n << ", offset " << offset;
  }
}

// Supplies the last part of each test's name in place of an index. GoogleTest accepts only
// distinct names without punctuation such as "?", so a new kernel needs its own case in
// CrcKernelName.
std::string KernelName(const ::testing::TestParamInfo<CrcKernel>& param) {
  return CrcKernelName(param.param);
}
INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, ::testing::ValuesIn(kCrcKernels), KernelName);

// Never empty, since the byte table and slicing are available everywhere; the caller can take a
// remainder by its size.
std::vector<CrcKernel> AvailableKernels() {
  std::vector<CrcKernel> kernels;
  for (CrcKernel k : kCrcKernels) {
    if (CrcKernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

TEST(Crc16, TableEntries) {
  EXPECT_EQ(kCrcTable[0], 0);
  EXPECT_EQ(kCrcTable[1], 0xC0C1);
  EXPECT_EQ(kCrcTable[2], 0xC181);
  // The table is linear under XOR: entry 3 is entry 1 ^ entry 2, 0xC0C1 ^ 0xC181 = 0x0140.
  EXPECT_EQ(kCrcTable[3], 0x0140);
  EXPECT_EQ(kCrcTable[128], 0xA001);
  EXPECT_EQ(kCrcTable[255], 0x4040);
}

// The kernels take over from one another at any byte, as threads with different kernels would.
TEST(Crc16, PiecesThroughDifferentKernelsChain) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  AlignedBytes bytes(40000, rng);
  const std::vector<CrcKernel> kernels = AvailableKernels();
  for (int round = 0; round < 300; ++round) {
    const std::size_t total = rng() % 40000;
    std::vector<std::size_t> cuts = {0, total};
    for (int c = static_cast<int>(rng() % 12); c > 0; --c)
      cuts.push_back(total ? rng() % total : 0);
    std::sort(cuts.begin(), cuts.end());
    uint16_t crc = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      // The 16-bit CRC is all the state that passes between pieces, so the kernel may change at
      // each cut.
      crc = CrcUpdateWith(kernels[rng() % kernels.size()], bytes.base + cuts[i],
                          cuts[i + 1] - cuts[i], crc);
    }
    ASSERT_EQ(crc, BitwiseCrc(bytes.base, total, 0)) << "round " << round << ", length " << total;
  }
}

// The flags the system reports for this processor (Linux's /proc/cpuinfo), for checking what the
// run-time library reports against a second source.
std::set<std::string> SystemCpuFlags() {
  // If the file cannot be opened, the first getline fails and the result is an empty set, which
  // the caller treats as a reason to skip.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // Only the first line that begins with "flags" is used, so the set describes the first
    // processor listed.
    if (line.rfind("flags", 0) != 0) continue;
    // Drops the label up to the colon. Without a colon, npos + 1 wraps to 0 and the whole line is
    // split.
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

TEST(Crc16, KernelsAvailableAreTheOnesTheSystemReports) {
#if !defined(__x86_64__) && !defined(__i386__)
  GTEST_SKIP() << "the carry-less multiply kernels are x86 only";
#endif
  const std::set<std::string> flags = SystemCpuFlags();
  if (flags.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  // True only when all the names are present; count gives 0 or 1 for a set.
  auto has = [&](std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(), [&](const char* n) { return flags.count(n); });
  };
  EXPECT_TRUE(CrcKernelAvailable(CrcKernel::kByteTable));
  EXPECT_TRUE(CrcKernelAvailable(CrcKernel::kSlicing16));
  // The system's name is "pclmulqdq", where the run-time library is asked for "pclmul".
  EXPECT_EQ(CrcKernelAvailable(CrcKernel::kClmul), has({"pclmulqdq"}));
  EXPECT_EQ(CrcKernelAvailable(CrcKernel::kVpclmul256), has({"pclmulqdq", "vpclmulqdq", "avx2"}));
  EXPECT_EQ(CrcKernelAvailable(CrcKernel::kVpclmul512),
            has({"pclmulqdq", "vpclmulqdq", "avx512f", "avx512vl"}));
}

TEST(Crc16, TheBlockUpdateStartsWithTheFastestKernelAvailable) {
  const CrcKernel fastest = FastestCrcKernel();
  EXPECT_TRUE(CrcKernelAvailable(fastest));
  // Slicing runs on every processor and comes after the byte table, so the byte table can never be
  // the answer.
  EXPECT_NE(fastest, CrcKernel::kByteTable);
  // Nothing after it in the list, which goes slowest first, runs here.
  const auto* after = std::find(std::begin(kCrcKernels), std::end(kCrcKernels), fastest) + 1;
  for (; after != std::end(kCrcKernels); ++after)
    EXPECT_FALSE(CrcKernelAvailable(*after)) << CrcKernelName(*after);
  // Holds only while no earlier test has left another kernel active, which is what
  // ActiveKernelKept ensures.
  EXPECT_EQ(ActiveCrcKernel(), fastest);
}

TEST(Crc16, AKernelTheProcessorLacksIsNeverMadeActive) {
  const ActiveKernelKept keep;
  // A known starting kernel, so that a refused call which still changed the active one would show.
  ASSERT_TRUE(UseCrcKernel(CrcKernel::kSlicing16));
  int lacking = 0;
  for (CrcKernel k : kCrcKernels) {
    if (CrcKernelAvailable(k)) continue;
    ++lacking;
    EXPECT_FALSE(UseCrcKernel(k)) << CrcKernelName(k);
    EXPECT_EQ(ActiveCrcKernel(), CrcKernel::kSlicing16) << CrcKernelName(k);
  }
  // With nothing lacking, the loop has checked no refusal, so the test reports a skip instead of a
  // pass.
  if (lacking == 0) GTEST_SKIP() << "this processor runs every kernel";
}

TEST(Crc16, CombineJoinsPartialCrcs) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  AlignedBytes bytes(6000, rng);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t a = rng() % 3000, b = rng() % 3000;
    const uint16_t initial = (round % 2) ? static_cast<uint16_t>(rng()) : 0;
    const uint16_t crc_a = BitwiseCrc(bytes.base, a, initial);
    // Starts from 0 although A may not: the initial value already reaches the result through
    // crc_a, and a second one here would count it twice.
    const uint16_t crc_b = BitwiseCrc(bytes.base + a, b, 0);
    // Either length may be 0. With b == 0 the factor is 0x8000, which is x^0, and crc_b is 0, so
    // crc_a comes back unchanged.
    ASSERT_EQ(CrcCombine(crc_a, crc_b, b), BitwiseCrc(bytes.base, a + b, initial))
        << "lengths " << a << " and " << b;
  }
}

TEST(Crc16, ShiftFactorIsTheEffectOfZeroBytes) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  const std::vector<uint8_t> zeros(200000, 0);
  for (std::size_t n : {0, 1, 2, 15, 16, 17, 255, 256, 32768, 65535, 65536, 199999}) {
    // The low bit is set to keep the CRC from being 0, since 0 times any factor is 0 and would
    // hide a wrong one.
    const uint16_t crc = static_cast<uint16_t>(rng() | 1);
    EXPECT_EQ(CrcMultiply(crc, CrcShiftFactor(n)), BitwiseCrc(zeros.data(), n, crc)) << n;
  }
  // Beyond what can be folded here: the factors of a sum multiply.
  for (int round = 0; round < 200; ++round) {
    // The shift leaves 44-bit values, so a + b stays below 2^45. A sum that wrapped around 64 bits
    // would break the equality.
    const uint64_t a = rng() >> 20, b = rng() >> 20;
    ASSERT_EQ(CrcShiftFactor(a + b), CrcMultiply(CrcShiftFactor(a), CrcShiftFactor(b)))
        << a << " " << b;
  }
}

TEST(Crc16, SegmentsFoldedInThreadsCombineToTheWhole) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937_64 rng(seed);
  const std::size_t size = 3 * 1024 * 1024 + rng() % 100000;
  AlignedBytes bytes(size, rng);
  const uint16_t expected = CrcUpdateByteTable(bytes.base, size, 0);
  for (std::size_t threads : {2, 3, 7}) {
    // Rounded up so that the segments reach the end. For 3145728 bytes and 7 threads it is 449390:
    // six full segments and a last one of 449388.
    const std::size_t segment = size / threads + 1;
    // Sized before any thread starts and not resized after, so each thread writes its own element
    // without a lock.
    std::vector<uint16_t> partial(threads);
    std::vector<std::size_t> length(threads);
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
      const std::size_t begin = std::min(size, t * segment);
      // Set before thread t is created, because that thread reads it.
      length[t] = std::min(size, begin + segment) - begin;
      pool.emplace_back(
          [&, t, begin] { partial[t] = CrcUpdateBlock(bytes.base + begin, length[t], 0); });
    }
    // The threads refer to local variables, and their results may be read only once they have
    // ended.
    for (std::thread& th : pool) th.join();
    uint16_t crc = 0;
    // Order matters: each step moves the CRC so far past length[t] bytes, then adds that segment.
    // The first step, from 0, gives partial[0].
    for (std::size_t t = 0; t < threads; ++t) crc = CrcCombine(crc, partial[t], length[t]);
    EXPECT_EQ(crc, expected) << threads << " threads over " << size << " bytes";
  }
}

}  // namespace
}  // namespace crc16
