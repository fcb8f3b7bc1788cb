// The boot loader on the simulated 6502 (sim65): sio_harness plays the OS, loading the boot
// sectors and answering their DSKINV calls from the disk's sectors; the test checks what the
// loader left in memory against the binary load file, byte for byte, and which sectors it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "atari/boot/boot_image.h"
#include "dosfs/boot.h"
#include "dosfs/dosfs.h"
#include "dosfs/test_volumes.h"
#include "testing/files.h"

namespace varnok {
namespace {

using dosfs::Sector;
using testing_support::Bytes;

// A binary load file: INIT code and a first segment, the INITAD segment that calls it, a byte
// of that segment overwritten afterwards, a big segment, the RUN code and RUNAD. The INIT code
// counts its calls at $9F00 and copies $9100 (as loaded before it) to $9F01; the RUN code counts
// at $9F02 and copies $9100 (as overwritten) to $9F03.
struct LoadFile {
  Bytes bytes;
  std::map<int, uint8_t> memory;  // what every loaded address must hold at the end
};

void Segment(LoadFile& f, int start, const Bytes& data, bool header = false) {
  if (header) f.bytes.insert(f.bytes.end(), {0xFF, 0xFF});
  const int end = start + static_cast<int>(data.size()) - 1;
  f.bytes.insert(f.bytes.end(),
                 {static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(start >> 8),
                  static_cast<uint8_t>(end & 0xFF), static_cast<uint8_t>(end >> 8)});
  f.bytes.insert(f.bytes.end(), data.begin(), data.end());
  for (size_t i = 0; i < data.size(); ++i) f.memory[start + static_cast<int>(i)] = data[i];
}

LoadFile TestFile(size_t big, uint32_t seed) {
  LoadFile f;
  const Bytes init = {0xEE, 0x00, 0x9F, 0xAD, 0x00, 0x91, 0x8D, 0x01, 0x9F, 0x60};
  const Bytes run = {0xEE, 0x02, 0x9F, 0xAD, 0x00, 0x91, 0x8D, 0x03, 0x9F, 0x60};
  Bytes code(0x100, 0xEA);
  std::copy(init.begin(), init.end(), code.begin());
  std::copy(run.begin(), run.end(), code.begin() + 0x10);
  Segment(f, 0x9000, code, true);
  Segment(f, 0x9F00, {0, 0, 0, 0});  // the counts start at zero
  Bytes first = testing_support::RandomBytes(300, seed);
  first[0] = 0x5A;
  Segment(f, 0x9100, first);
  Segment(f, 0x02E2, {0x00, 0x90});  // INITAD: $9000
  Segment(f, 0x9100, {0xA5}, true);  // a second $FFFF on the way
  Segment(f, 0x0B00, testing_support::RandomBytes(big, seed + 1));
  Segment(f, 0x02E0, {0x10, 0x90});  // RUNAD: $9010
  f.memory.erase(0x02E2);            // INITAD is cleared before each segment, as DOS does
  f.memory.erase(0x02E3);
  f.memory[0x9F00] = 1;
  f.memory[0x9F01] = 0x5A;
  f.memory[0x9F02] = 1;
  f.memory[0x9F03] = 0xA5;
  return f;
}

struct Read {
  int sector, bytes, status;
};

struct BootRun {
  bool ran = false;
  bool carry = true;
  std::vector<Read> reads;
  Bytes memory;  // $0000-$BFFF
};

// Boots the disk whose sectors are `sectors` (sector size `size`) in sim65.
BootRun Boot(const std::map<int, Sector>& sectors, int size) {
  testing_support::ScratchDir dir;
  Bytes disk = {static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8)};
  for (const auto& [n, s] : sectors) {
    disk.push_back(static_cast<uint8_t>(n & 0xFF));
    disk.push_back(static_cast<uint8_t>(n >> 8));
    const int bytes = n <= 3 ? 128 : size;
    disk.insert(disk.end(), s.begin(), s.begin() + bytes);
  }
  testing_support::WriteFile(dir / "disk", disk);
  const std::string command =
      std::string(SIM65_PATH) + " " + HARNESS_PATH + " " + (dir / "disk") + " " + (dir / "result");
  BootRun run;
  if (std::system(command.c_str()) != 0) return run;
  const Bytes r = testing_support::ReadFile(dir / "result");
  if (r.size() < 3) return run;
  run.carry = r[0] != 0;
  const size_t count = r[1] | r[2] << 8;
  size_t at = 3;
  for (size_t i = 0; i < count && at + 5 <= r.size(); ++i, at += 5)
    run.reads.push_back({r[at] | r[at + 1] << 8, r[at + 2] | r[at + 3] << 8, r[at + 4]});
  run.memory.assign(r.begin() + static_cast<long>(std::min(at, r.size())), r.end());
  run.ran = run.memory.size() == 0xC000;
  return run;
}

// Every address the file loads holds its byte; the INIT and RUN code ran once each, in order.
void ExpectLoaded(const BootRun& run, const LoadFile& f) {
  ASSERT_TRUE(run.ran) << "sim65 did not run the harness";
  EXPECT_FALSE(run.carry) << "the boot failed";
  int wrong = 0;
  for (const auto& [address, value] : f.memory) {
    if (run.memory[static_cast<size_t>(address)] != value && ++wrong <= 5)
      ADD_FAILURE() << "$" << std::hex << address << " holds "
                    << int{run.memory[static_cast<size_t>(address)]} << ", not " << int{value};
  }
  EXPECT_EQ(wrong, 0);
  for (const Read& r : run.reads) EXPECT_EQ(r.status, 1) << "sector " << r.sector;
}

std::vector<int> Shuffled(int first, int last, int count, uint32_t seed) {
  std::vector<int> all(static_cast<size_t>(last - first + 1));
  std::iota(all.begin(), all.end(), first);
  std::mt19937 random(seed);
  std::shuffle(all.begin(), all.end(), random);
  all.resize(static_cast<size_t>(count));
  return all;
}

// The file as a MyDOS/DOS 2 chain over `order`, sector size `size`: full sectors but for a few
// short ones (and one empty) on the way, the file number `slot` beside each link unless wide.
std::map<int, Sector> Chained(const Bytes& file, int size, bool wide, int slot, uint32_t seed,
                              std::vector<int>& order) {
  const int room = size - 3;
  std::vector<int> counts;
  for (size_t at = 0, k = 0; at < file.size(); ++k) {
    int take = k % 7 == 3 ? room / 2 : room;
    if (k == 5) take = 0;
    take = static_cast<int>(std::min<size_t>(static_cast<size_t>(take), file.size() - at));
    counts.push_back(take);
    at += static_cast<size_t>(take);
  }
  // 10-bit links reach sector 1023; 16-bit ones go past it.
  order = Shuffled(4, wide ? 1440 : 1023, static_cast<int>(counts.size()), seed);
  std::map<int, Sector> sectors;
  size_t at = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    Sector s{};
    std::copy_n(file.begin() + static_cast<long>(at), counts[k], s.begin());
    at += static_cast<size_t>(counts[k]);
    const int next = k + 1 < counts.size() ? order[k + 1] : 0;
    s[static_cast<size_t>(room)] =
        static_cast<uint8_t>(wide ? next >> 8 : (slot << 2 | (next >> 8 & 3)));
    s[static_cast<size_t>(room + 1)] = static_cast<uint8_t>(next & 0xFF);
    s[static_cast<size_t>(room + 2)] = static_cast<uint8_t>(counts[k]);
    sectors[order[k]] = s;
  }
  return sectors;
}

// The file as SpartaDOS keeps it: data sectors and maps at `order`'s places.
// `tail` follows the file in its last sector.
std::map<int, Sector> Mapped(const Bytes& file, int size, uint32_t seed, int& first_map, int& maps,
                             const Bytes& tail = {}) {
  const int data =
      static_cast<int>((file.size() + static_cast<size_t>(size) - 1) / static_cast<size_t>(size));
  const int per_map = (size - 4) / 2;
  maps = (data + per_map - 1) / per_map;
  const std::vector<int> order = Shuffled(4, size == 128 ? 1040 : 1440, data + maps, seed);
  std::map<int, Sector> sectors;
  for (int k = 0; k < data; ++k) {
    Sector s{};
    const size_t at = static_cast<size_t>(k) * static_cast<size_t>(size);
    const size_t used = std::min<size_t>(static_cast<size_t>(size), file.size() - at);
    std::copy_n(file.begin() + static_cast<long>(at), used, s.begin());
    if (k == data - 1)
      std::copy_n(tail.begin(), std::min(tail.size(), static_cast<size_t>(size) - used),
                  s.begin() + static_cast<long>(used));
    sectors[order[static_cast<size_t>(maps + k)]] = s;
  }
  for (int m = 0; m < maps; ++m) {
    Sector s{};
    const int next = m + 1 < maps ? order[static_cast<size_t>(m + 1)] : 0;
    const int previous = m > 0 ? order[static_cast<size_t>(m - 1)] : 0;
    s[0] = static_cast<uint8_t>(next & 0xFF);
    s[1] = static_cast<uint8_t>(next >> 8);
    s[2] = static_cast<uint8_t>(previous & 0xFF);
    s[3] = static_cast<uint8_t>(previous >> 8);
    for (int e = 0; e < per_map && m * per_map + e < data; ++e) {
      const int n = order[static_cast<size_t>(maps + m * per_map + e)];
      s[static_cast<size_t>(4 + 2 * e)] = static_cast<uint8_t>(n & 0xFF);
      s[static_cast<size_t>(5 + 2 * e)] = static_cast<uint8_t>(n >> 8);
    }
    sectors[order[static_cast<size_t>(m)]] = s;
  }
  first_map = order[0];
  return sectors;
}

void PutBoot(std::map<int, Sector>& sectors, const dosfs::LoaderTarget& t, bool sparta) {
  const std::array<Sector, 3> boot = dosfs::LoaderSectors(t, Sector{}, sparta);
  for (int n = 0; n < 3; ++n) sectors[n + 1] = boot[static_cast<size_t>(n)];
}

struct LinkCase {
  int size;
  bool wide;
};

class LoaderOverLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LoaderOverLinks, LoadsAFileWhoseSectorsAreOutOfOrder) {
  const LinkCase c = GetParam();
  const LoadFile f = TestFile(c.size == 128 ? 5000 : 9000, 11);
  std::vector<int> order;
  std::map<int, Sector> sectors = Chained(f.bytes, c.size, c.wide, 9, 23, order);
  dosfs::LoaderTarget t;
  t.wide_links = c.wide;
  t.first = order.front();
  t.sector_bytes = c.size;
  PutBoot(sectors, t, false);
  const BootRun run = Boot(sectors, c.size);
  ExpectLoaded(run, f);
  std::vector<int> read;
  for (const Read& r : run.reads) {
    read.push_back(r.sector);
    EXPECT_EQ(r.bytes, c.size);
  }
  EXPECT_EQ(read, order) << "the chain, each sector once, in its order";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoaderOverLinks,
                         ::testing::Values(LinkCase{128, false}, LinkCase{256, false},
                                           LinkCase{128, true}, LinkCase{256, true}),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.size) +
                                  (param_info.param.wide ? "Wide" : "FileNumber");
                         });

class LoaderOverMaps : public ::testing::TestWithParam<int> {};

TEST_P(LoaderOverMaps, LoadsAFileOfTwoMapsOutOfOrder) {
  const int size = GetParam();
  // More than one map holds: 62 sectors of 128 bytes, 126 of 256.
  const LoadFile f = TestFile(size == 128 ? 9000 : 33000, 5);
  int first_map = 0, maps = 0;
  std::map<int, Sector> sectors = Mapped(f.bytes, size, 31, first_map, maps);
  ASSERT_EQ(maps, 2);
  dosfs::LoaderTarget t;
  t.maps = true;
  t.first = first_map;
  t.sector_bytes = size;
  t.length = static_cast<int64_t>(f.bytes.size());
  PutBoot(sectors, t, true);
  const BootRun run = Boot(sectors, size);
  ExpectLoaded(run, f);
  const int data = static_cast<int>((f.bytes.size() + static_cast<size_t>(size) - 1) /
                                    static_cast<size_t>(size));
  EXPECT_EQ(static_cast<int>(run.reads.size()), data + maps) << "each map and data sector once";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoaderOverMaps, ::testing::Values(128, 256));

// The last sector's bytes past the file's length are not loaded: here they would be a segment
// that puts EEh at $3000. The file ends a byte short of a sector's end, and at its end.
TEST(LoaderOverMaps, StopsAtTheFilesLength) {
  for (int extra : {0, 1}) {
    LoadFile f;
    Segment(f, 0x3000, testing_support::RandomBytes(static_cast<size_t>(256 * 4 - 7 + extra), 3),
            true);
    int first_map = 0, maps = 0;
    std::map<int, Sector> sectors =
        Mapped(f.bytes, 256, 7, first_map, maps, {0x00, 0x30, 0x00, 0x30, 0xEE});
    const dosfs::LoaderTarget t{true, false, first_map, 256, static_cast<int64_t>(f.bytes.size())};
    PutBoot(sectors, t, true);
    ExpectLoaded(Boot(sectors, 256), f);
  }
}

// A sector that cannot be read ends the boot with the carry set (the OS's boot error).
TEST(Loader, AReadFailureIsABootError) {
  const LoadFile f = TestFile(3000, 2);
  std::vector<int> order;
  std::map<int, Sector> sectors = Chained(f.bytes, 256, false, 0, 4, order);
  sectors.erase(order[3]);
  dosfs::LoaderTarget t;
  t.first = order.front();
  PutBoot(sectors, t, false);
  const BootRun run = Boot(sectors, 256);
  ASSERT_TRUE(run.ran);
  EXPECT_TRUE(run.carry);
  EXPECT_EQ(run.reads.size(), 4u);
}

// The loader keeps the volume's bytes of sector 1: SpartaDOS's record 9-47 and the signature
// byte 7 = 80h; MyDOS's byte 0 and fields 9-19.
TEST(Loader, KeepsTheVolumesFieldsOfSectorOne) {
  Sector volume{};
  for (int i = 0; i < 128; ++i) volume[static_cast<size_t>(i)] = static_cast<uint8_t>(0xC0 + i);
  const std::array<Sector, 3> sparta = dosfs::LoaderSectors({}, volume, true);
  const std::array<Sector, 3> mydos = dosfs::LoaderSectors({}, volume, false);
  EXPECT_EQ(sparta[0][7], 0x80);
  EXPECT_EQ(sparta[0][1], 3);
  for (int i : {0, 9, 30, 47})
    EXPECT_EQ(sparta[0][static_cast<size_t>(i)], volume[static_cast<size_t>(i)]) << i;
  for (int i : {0, 9, 14, 19})
    EXPECT_EQ(mydos[0][static_cast<size_t>(i)], volume[static_cast<size_t>(i)]) << i;
  EXPECT_NE(mydos[0][20], volume[20]);
}

// boot FILE on volumes of each kind and sector size, the file fragmented by the DOS's own
// allocation (a hole left by a deleted file, then sectors past another): the loader varnok
// writes loads it, and DescribeBoot names it.
struct VolumeCase {
  dosfs::FsKind kind;
  atari::DiskGeometry geometry;
  const char* name;
};

class BootOnVolumes : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(BootOnVolumes, LoadsTheFileBootNames) {
  const VolumeCase c = GetParam();
  dosfs::AtariDisk disk = dosfs::BlankDisk(c.kind, c.geometry);
  dosfs::MemoryStore store(disk);
  ASSERT_TRUE(dosfs::WriteFile(store, "A.DAT", Bytes(700, 1)).outcome.ok());
  ASSERT_TRUE(dosfs::WriteFile(store, "B.DAT", Bytes(300, 2)).outcome.ok());
  ASSERT_TRUE(dosfs::Delete(store, "A.DAT").outcome.ok());
  const LoadFile f = TestFile(c.geometry.sector_bytes == 128 ? 9000 : 33000, 17);
  ASSERT_TRUE(dosfs::WriteFile(store, "GAME.COM", f.bytes).outcome.ok());
  const dosfs::BootChange change = dosfs::WriteBootLoader(store, "GAME.COM");
  ASSERT_TRUE(change.outcome.ok()) << change.outcome.message;
  EXPECT_EQ(change.file, "/GAME.COM");
  EXPECT_TRUE(dosfs::Sound(disk));
  const dosfs::BootInfo info = dosfs::DescribeBoot(store);
  EXPECT_EQ(info.kind, dosfs::BootKind::kFile);
  EXPECT_EQ(info.file, "/GAME.COM");
  std::map<int, Sector> sectors;
  for (int n = 1; n <= c.geometry.sectors; ++n) sectors[n] = dosfs::At(disk, n);
  ExpectLoaded(Boot(sectors, c.geometry.sector_bytes), f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BootOnVolumes,
    ::testing::Values(VolumeCase{dosfs::FsKind::kMyDos, atari::kSingleDensity, "MyDosSd"},
                      VolumeCase{dosfs::FsKind::kMyDos, atari::kDoubleDensity, "MyDosDd"},
                      VolumeCase{dosfs::FsKind::kMyDos, atari::kEnhancedDensity,
                                 "MyDosEdWideLinks"},
                      VolumeCase{dosfs::FsKind::kAtariDos2, atari::kSingleDensity, "Dos2Sd"},
                      VolumeCase{dosfs::FsKind::kAtariDos25, atari::kEnhancedDensity, "Dos25"},
                      VolumeCase{dosfs::FsKind::kSpartaDos, atari::kSingleDensity, "SpartaSd"},
                      VolumeCase{dosfs::FsKind::kSpartaDos, atari::kDoubleDensity, "SpartaDd"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace varnok
