// SpartaDOS and BW-DOS on every geometry: the disks BW-DOS 1.30 wrote on single and enhanced
// density and on a 16384-sector volume (testing/fixtures, see the README of the shared
// fixtures), varnok's blank volume on each geometry, and changes that must leave every one of
// them sound, with maps of 62 or 126 sectors, bitmaps of several sectors and the last sector
// never taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "dosfs/sparta_layout.h"
#include "dosfs/test_volumes.h"
#include "testing/fixtures.h"

namespace varnok::dosfs {
namespace {

using atari::DiskGeometry;
using testing_support::FixtureFileBytes;
using testing_support::RandomBytes;
using testing_support::ReadFixture;

constexpr DiskGeometry kHardDisk16k = {16384, 256};
constexpr DiskGeometry kOdd128 = {3001, 128};  // three bitmap sectors, the last one part used

AtariDisk FixtureDisk(const std::string& name) {
  AtariDisk disk;
  std::string error;
  EXPECT_TRUE(DiskFromImage(ReadFixture(name), disk, error)) << name << ": " << error;
  return disk;
}

// "7, 8-83" as the sector numbers it names, in that order.
std::vector<int> SectorsOf(const std::string& text) {
  std::vector<int> sectors;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    const size_t dash = part.find('-');
    const int first = std::stoi(part.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int n = first; n <= last; ++n) sectors.push_back(n);
  }
  return sectors;
}

int VolumeField(const AtariDisk& disk, int offset) {
  return static_cast<int>(Get16(At(disk, 1), offset));
}

// --- The disks BW-DOS wrote --------------------------------------------------------------

struct ListedEntry {
  const char* name;    // as BW-DOS's DIR printed it, "ONE.DAT" for "ONE      DAT"
  int64_t bytes;       // as DIR printed it; a directory's own length (DIR shows <DIR>)
  bool directory;      // <DIR>
  const char* source;  // the file it was copied from, whose name its bytes follow
  int slot;
  const char* held;  // its sectors: maps first, then data
};

struct ListedDirectory {
  const char* path;
  std::vector<ListedEntry> entries;
};

struct GeometryFixture {
  const char* image;
  DiskGeometry geometry;
  Dos dos;
  const char* word;
  const char* volume_name;
  int stored_free;   // DIR's "FREE SECTORS"
  int free_sectors;  // a new file can take: never the last sector
  std::vector<std::string> notes;
  std::vector<ListedDirectory> directories;
};

const GeometryFixture kGeometryFixtures[] = {
    {"bwdos-sd.atr.gz",
     atari::kSingleDensity,
     Dos::kBwDos,
     "bwdos",
     "BWSD",
     94,
     94,
     {},
     {{"/",
       {{"ONE.DAT", 1, false, "ONE.DAT", 0, "32-33"},
        {"B128.DAT", 128, false, "B128.DAT", 1, "34-35"},
        {"B129.DAT", 129, false, "B129.DAT", 2, "36-38"},
        {"EMPTY.DAT", 0, false, "EMPTY.DAT", 3, "39"},
        // 62 sectors fill a map of 128 bytes; BW-DOS adds a second, empty one.
        {"MAP62.DAT", 7936, false, "MAP62.DAT", 4, "40, 103, 41-102"},
        {"MAP63.DAT", 7937, false, "MAP63.DAT", 5, "104, 167, 105-166, 168"},
        {"SUB", 69, true, "", 7, "8-9"}}},
      {"/SUB",
       {{"TEXT.TXT", 115, false, "TEXT.TXT", 0, "178-179"},
        {"BIG.DAT", 60000, false, "BIG.DAT", 1,
         "180, 243, 306, 369, 432, 495, 558, 621, 181-242, 244-305, 307-368, 370-431, 433-494, "
         "496-557, 559-620, 622-656"}}}}},
    {"bwdos-ed.atr.gz",
     atari::kEnhancedDensity,
     Dos::kBwDos,
     "bwdos",
     "BWED",
     223,
     223,
     {},
     {{"/",
       {{"ONE.DAT", 1, false, "ONE.DAT", 0, "32-33"},
        {"B129.DAT", 129, false, "B129.DAT", 1, "34-36"},
        {"MAP63.DAT", 7937, false, "MAP63.DAT", 2, "37, 100, 38-99, 101"},
        {"BIG.DAT", 60000, false, "BIG.DAT", 3,
         "102, 165, 228, 291, 354, 417, 480, 543, 103-164, 166-227, 229-290, 292-353, 355-416, "
         "418-479, 481-542, 544-578"},
        {"SUB", 69, true, "", 4, "8, 10"}}},
      {"/SUB",
       {{"TEXT.TXT", 115, false, "TEXT.TXT", 0, "579-580"},
        {"MAP126.DAT", 32256, false, "MAP126.DAT", 1,
         "581, 644, 707, 770, 833, 582-643, 645-706, 708-769, 771-832, 834-837"}}}}},
    // mkatr made the volume (and ONE.DAT), BW-DOS copied the rest; mkatr marks the last sector
    // free, which BW-DOS never takes. TEXT.TXT ends on 2048, the first sector of the second
    // bitmap sector.
    {"bwdos-hd16k.atr.gz",
     kHardDisk16k,
     Dos::kSpartaDos,
     "sparta",
     "DSK_F0D2",
     14336,
     14335,
     {"bitmap: sector 16384 is marked free, which BW-DOS never uses (its free count shows one "
      "sector too many); the next change marks it used"},
     {{"/",
       {{"ONE.DAT", 1, false, "ONE.DAT", 0, "13-14"},
        {"B257.DAT", 257, false, "B257.DAT", 1, "17-19"},
        {"MAP127.DAT", 32257, false, "MAP127.DAT", 2, "20, 147, 21-146, 148"},
        {"SUB", 207, true, "", 3, "149-150"},
        {"TEXT.TXT", 115, false, "TEXT.TXT", 4, "2047-2048"}}},
      {"/SUB",
       {{"BIG2.DAT", 60000, false, "BIG.DAT", 0, "151, 278, 152-277, 279-387"},
        {"BIG3.DAT", 60000, false, "BIG.DAT", 1, "388, 515, 389-514, 516-624"},
        {"BIG4.DAT", 60000, false, "BIG.DAT", 2, "625, 752, 626-751, 753-861"},
        {"BIG5.DAT", 60000, false, "BIG.DAT", 3, "862, 989, 863-988, 990-1098"},
        {"BIG6.DAT", 60000, false, "BIG.DAT", 4, "1099, 1226, 1100-1225, 1227-1335"},
        {"BIG7.DAT", 60000, false, "BIG.DAT", 5, "1336, 1463, 1337-1462, 1464-1572"},
        {"BIG8.DAT", 60000, false, "BIG.DAT", 6, "1573, 1700, 1574-1699, 1701-1809"},
        {"BIG9.DAT", 60000, false, "BIG.DAT", 7, "1810, 1937, 1811-1936, 1938-2046"}}}}},
};

class BwDosGeometryDisk : public ::testing::TestWithParam<GeometryFixture> {
 protected:
  void SetUp() override {
    disk_ = FixtureDisk(GetParam().image);
    original_ = disk_;
  }
  AtariDisk disk_;
  AtariDisk original_;
};

TEST_P(BwDosGeometryDisk, IsIdentifiedWithItsGeometryAndFreeCounts) {
  const GeometryFixture& want = GetParam();
  ASSERT_EQ(disk_.geometry, want.geometry);
  MemoryStore store(disk_);
  const Identity id = Identify(store);
  ASSERT_TRUE(id.outcome.ok()) << id.outcome.message;
  EXPECT_EQ(id.kind, FsKind::kSpartaDos);
  EXPECT_EQ(id.dos, want.dos);
  EXPECT_EQ(KindWord(id), want.word);
  EXPECT_EQ(id.geometry, want.geometry);
  EXPECT_EQ(id.volume_name, want.volume_name);
  EXPECT_EQ(id.total_sectors, want.geometry.sectors);
  EXPECT_EQ(id.stored_free, want.stored_free);
  EXPECT_EQ(id.free_sectors, want.free_sectors);
  EXPECT_TRUE(id.writable);
  EXPECT_EQ(RoomInBytes(id), int64_t{want.free_sectors} * want.geometry.sector_bytes);
}

TEST_P(BwDosGeometryDisk, ListsEveryDirectoryAsBwDosPrintedIt) {
  MemoryStore store(disk_);
  for (const ListedDirectory& dir : GetParam().directories) {
    const Listing l = List(store, dir.path);
    ASSERT_TRUE(l.outcome.ok()) << dir.path << ": " << l.outcome.message;
    ASSERT_EQ(l.entries.size(), dir.entries.size()) << dir.path;
    for (size_t i = 0; i < dir.entries.size(); ++i) {
      const ListedEntry& want = dir.entries[i];
      const Entry& got = l.entries[i];
      EXPECT_EQ(got.name, want.name) << dir.path << " #" << i;
      EXPECT_EQ(got.directory, want.directory) << want.name;
      EXPECT_EQ(got.bytes, want.bytes) << want.name;
      EXPECT_EQ(got.slot, want.slot) << want.name;
      EXPECT_EQ(got.sectors, static_cast<int>(SectorsOf(want.held).size())) << want.name;
      EXPECT_EQ(got.problem, "") << want.name;
    }
  }
  EXPECT_EQ(disk_.sectors, original_.sectors);
}

TEST_P(BwDosGeometryDisk, GivesEveryFileByteForByte) {
  MemoryStore store(disk_);
  for (const ListedDirectory& dir : GetParam().directories) {
    for (const ListedEntry& want : dir.entries) {
      if (want.directory) continue;
      const std::string path =
          std::string(dir.path == std::string("/") ? "" : dir.path) + "/" + want.name;
      const FileRead f = ReadFile(store, path);
      ASSERT_TRUE(f.outcome.ok()) << path << ": " << f.outcome.message;
      EXPECT_EQ(f.bytes, FixtureFileBytes(want.source, static_cast<size_t>(want.bytes))) << path;
      EXPECT_EQ(f.note, "") << path;
    }
  }
  EXPECT_EQ(disk_.sectors, original_.sectors);
}

TEST_P(BwDosGeometryDisk, IsSoundAndEachFileHoldsTheSectorsBwDosGaveIt) {
  MemoryStore store(disk_);
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  EXPECT_TRUE(r.leaked.empty());
  EXPECT_EQ(r.notes, GetParam().notes);
  std::map<std::string, std::vector<int>> held;
  for (const CheckedFile& f : r.files) held[f.path] = f.sectors;
  for (const ListedDirectory& dir : GetParam().directories) {
    for (const ListedEntry& want : dir.entries) {
      const std::string path =
          std::string(dir.path == std::string("/") ? "" : dir.path) + "/" + want.name;
      EXPECT_EQ(held[path], SectorsOf(want.held)) << path;
    }
  }
  EXPECT_EQ(disk_.sectors, original_.sectors);
}

// Every change on the DOS's own disk: the volume stays sound, the files BW-DOS wrote stay as
// they were, the new ones read back, and the free count comes back when they go.
TEST_P(BwDosGeometryDisk, TakesEveryChangeAndStaysSound) {
  MemoryStore store(disk_);
  const int size = GetParam().geometry.sector_bytes;
  const Bytes file = RandomBytes(static_cast<size_t>(40 * size + 3), 5);
  ASSERT_TRUE(MakeDirectory(store, "NEW").outcome.ok());
  ASSERT_TRUE(WriteFile(store, "NEW/F.DAT", file).outcome.ok());
  EXPECT_TRUE(Sound(disk_));
  EXPECT_EQ(FileOn(disk_, "NEW/F.DAT"), file);
  WriteOptions replace;
  replace.replace = true;
  const Bytes other = RandomBytes(static_cast<size_t>(3 * size), 6);
  ASSERT_TRUE(WriteFile(store, "ONE.DAT", other, replace).outcome.ok());
  EXPECT_EQ(FileOn(disk_, "ONE.DAT"), other);
  ASSERT_TRUE(Delete(store, "NEW/F.DAT").outcome.ok());
  ASSERT_TRUE(Delete(store, "NEW").outcome.ok());
  EXPECT_TRUE(Sound(disk_));
  for (const ListedDirectory& dir : GetParam().directories) {
    for (const ListedEntry& want : dir.entries) {
      if (want.directory || want.name == std::string("ONE.DAT")) continue;
      const std::string path =
          std::string(dir.path == std::string("/") ? "" : dir.path) + "/" + want.name;
      EXPECT_EQ(FileOn(disk_, path), FixtureFileBytes(want.source, static_cast<size_t>(want.bytes)))
          << path;
    }
  }
  // The sequence number went one up for each of the five changes.
  EXPECT_EQ(At(disk_, 1)[sparta::kSequence],
            static_cast<uint8_t>(At(original_, 1)[sparta::kSequence] + 5));
  // The last sector is used now, whatever the disk had it as.
  EXPECT_FALSE(BitFree(At(disk_, VolumeField(disk_, sparta::kFirstBitmap) +
                                     GetParam().geometry.sectors / (8 * size)),
                       0, GetParam().geometry.sectors % (8 * size)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BwDosGeometryDisk, ::testing::ValuesIn(kGeometryFixtures));

// TEXT.TXT of the 16384-sector volume holds 2047 and 2048, whose bits lie in the first and the
// second bitmap sector: its delete writes both, and frees both sectors.
TEST(SpartaBitmapSectors, ADeleteAcrossTwoBitmapSectorsFreesInBoth) {
  AtariDisk disk = FixtureDisk("bwdos-hd16k.atr.gz");
  const AtariDisk before = disk;
  MemoryStore store(disk);
  std::vector<int> written;
  Hooks hooks;
  hooks.transfer_done = [&written](int n, bool write, int) {
    if (write) written.push_back(n);
  };
  const Change ch = Delete(store, "TEXT.TXT", hooks);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  // The main directory's record, then bitmap sectors 4 (2047) and 5 (2048 and 16384, which is
  // now used as BW-DOS keeps it), then the volume record.
  const int main_data = static_cast<int>(Get16(At(disk, 15), sparta::kMapEntries));
  EXPECT_EQ(written, (std::vector<int>{main_data, 4, 5, 12, 1}));
  EXPECT_TRUE(BitFree(At(disk, 4), 0, 2047));
  EXPECT_TRUE(BitFree(At(disk, 5), 0, 0));
  EXPECT_FALSE(BitFree(At(disk, 12), 0, 16384 % 2048));
  EXPECT_EQ(VolumeField(disk, sparta::kFreeSectors), 14336 + 2 - 1);
  EXPECT_EQ(ch.free_sectors, 14337);
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(At(disk, 1)[sparta::kSequence], At(before, 1)[sparta::kSequence] + 1);
}

// --- varnok's blank volume ---------------------------------------------------------------

struct BlankCase {
  DiskGeometry geometry;
  int bitmap_sectors;
  int main_map;  // and its header in the next sector
  int free;
  int data_search;
  int dir_search;
  uint8_t tracks;
  uint8_t size_code;
};

// SD, ED and DSDD as BW-DOS 1.30's FORMAT lays them out (its tables FTMAIN, FTFREE, FTMAPS,
// FTTRKS, and the searches 32 and 4); DD as the shipped data files hold it; the rest by the
// same rule.
const BlankCase kBlankCases[] = {
    {atari::kSingleDensity, 1, 5, 713, 32, 4, 0x28, 0x80},
    {atari::kEnhancedDensity, 2, 6, 1032, 32, 4, 0x28, 0x80},
    {atari::kDoubleDensity, 1, 5, 713, 7, 7, 0x28, 0x00},
    {atari::kDoubleSidedDensity, 1, 5, 1433, 32, 4, 0xA8, 0x00},
    {kHardDisk16k, 9, 13, 16384 - 15, 32, 4, 0x28, 0x00},
    {kOdd128, 3, 7, 3001 - 9, 32, 4, 0x28, 0x80},
    {{65535, 128}, 64, 68, 65535 - 70, 32, 4, 0x28, 0x80},
    {{65535, 256}, 32, 36, 65535 - 38, 32, 4, 0x28, 0x00},
    {{7, 128}, 1, 5, 0, 7, 4, 0x28, 0x80},
};

TEST(SpartaBlankVolume, IsLaidOutAsBwDosFormatsOnEveryGeometry) {
  for (const BlankCase& c : kBlankCases) {
    SCOPED_TRACE(atari::GeometryText(c.geometry));
    const AtariDisk disk = BlankDisk(FsKind::kSpartaDos, c.geometry);
    const Sector& v = At(disk, 1);
    EXPECT_EQ(VolumeField(disk, sparta::kMainDirMap), c.main_map);
    EXPECT_EQ(VolumeField(disk, sparta::kTotalSectors), c.geometry.sectors);
    EXPECT_EQ(VolumeField(disk, sparta::kFreeSectors), c.free);
    EXPECT_EQ(v[sparta::kBitmapSectors], c.bitmap_sectors);
    EXPECT_EQ(VolumeField(disk, sparta::kFirstBitmap), 4);
    EXPECT_EQ(VolumeField(disk, sparta::kDataSearch), c.data_search);
    EXPECT_EQ(VolumeField(disk, sparta::kDirSearch), c.dir_search);
    EXPECT_EQ(v[sparta::kTracks], c.tracks);
    EXPECT_EQ(v[sparta::kSectorSizeCode], c.size_code);
    EXPECT_EQ(v[sparta::kVersion], sparta::kVersion2);
    EXPECT_EQ(std::string(v.begin() + sparta::kVolumeName, v.begin() + sparta::kVolumeName + 8),
              "VARNOK  ");
    // The bitmap: free from the sector after the main directory's header to the one before the
    // last; every other bit, the last sector's and those past it included, 0.
    const int bits = 8 * c.geometry.sector_bytes;
    const int first_free = c.main_map + 2;
    int wrong = 0;
    for (int n = 0; n < c.bitmap_sectors * bits; ++n) {
      const bool free = BitFree(At(disk, 4 + n / bits), 0, n % bits);
      wrong += free != (n >= first_free && n < c.geometry.sectors);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Get16(At(disk, c.main_map), sparta::kMapEntries),
              static_cast<uint32_t>(c.main_map + 1));
    EXPECT_EQ(Get24(At(disk, c.main_map + 1), sparta::kLength), 23u);
    for (int n = first_free; n <= c.geometry.sectors; ++n) {
      if (At(disk, n) != Sector{}) ADD_FAILURE() << "sector " << n << " is not zero";
    }

    AtariDisk copy = disk;
    MemoryStore store(copy);
    const Identity id = Identify(store);
    EXPECT_TRUE(id.writable);
    EXPECT_EQ(id.free_sectors, c.free);
    EXPECT_EQ(id.stored_free, c.free);
    const CheckReport r = Check(store);
    EXPECT_TRUE(r.sound()) << Lines(r.problems);
    EXPECT_TRUE(r.notes.empty()) << Lines(r.notes);
    std::vector<int> system;
    for (int n = 1; n < first_free; ++n) system.push_back(n);
    EXPECT_EQ(r.held, system);
  }
}

// BW-DOS's FORMAT writes its bitmaps byte by byte: SD 01h, then FFh to byte 89 (sectors 8-719),
// sector 720 in byte 90 used; ED 00h, FFh to byte 127, then in the second sector FFh FFh
// (sectors 1024-1039), 1040 used.
TEST(SpartaBlankVolume, HasTheBitmapBytesOfBwDosFormat) {
  const AtariDisk sd = BlankDisk(FsKind::kSpartaDos, atari::kSingleDensity);
  Sector want{};
  want[0] = 0x01;
  std::fill_n(want.begin() + 1, 89, 0xFF);
  EXPECT_EQ(At(sd, 4), want);
  const AtariDisk ed = BlankDisk(FsKind::kSpartaDos, atari::kEnhancedDensity);
  want = {};
  std::fill_n(want.begin() + 1, 127, 0xFF);
  EXPECT_EQ(At(ed, 4), want);
  want = {};
  want[0] = want[1] = 0xFF;
  EXPECT_EQ(At(ed, 5), want);
}

TEST(SpartaBlankVolume, RefusesADiskTooSmallForOne) {
  AtariDisk disk({6, 128});
  MemoryStore store(disk);
  const Outcome o = WriteBlankVolume(store, FsKind::kSpartaDos);
  EXPECT_EQ(o.error, Error::kNotWritable);
  EXPECT_EQ(o.message, "a SpartaDOS volume needs at least 7 sectors, not hd 6x128");
  EXPECT_EQ(disk.sectors, AtariDisk({6, 128}).sectors);
}

// --- Changes on every geometry -----------------------------------------------------------

const DiskGeometry kGeometries[] = {atari::kSingleDensity, atari::kEnhancedDensity,
                                    atari::kDoubleDensity, atari::kDoubleSidedDensity,
                                    kHardDisk16k,          kOdd128};

class SpartaOnGeometry : public ::testing::TestWithParam<DiskGeometry> {};

std::string GeometryName(const ::testing::TestParamInfo<DiskGeometry>& g) {
  return std::string(atari::DensityWord(g.param)) + std::to_string(g.param.sectors) + "x" +
         std::to_string(g.param.sector_bytes);
}

// Files of 0, 1 and a sector's bytes, one more, and of exactly 62, 63, 126 and 127 sectors
// (a map of 128 bytes holds 62, one of 256 holds 126), each in the main directory and in a
// subdirectory, then deleted; each put, mkdir and del leaves the volume sound with nothing
// leaked, each file reads back, and takes its data sectors and one map for each full map and one
// more.
TEST_P(SpartaOnGeometry, PutGetDelAndMkdirRoundTrip) {
  const DiskGeometry g = GetParam();
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos, g);
  MemoryStore store(disk);
  const int blank_free = Identify(store).free_sectors;
  const int per_map = (g.sector_bytes - 4) / 2;
  const int64_t size = g.sector_bytes;
  const int64_t lengths[] = {0, 1, size, size + 1, 62 * size, 63 * size, 126 * size, 127 * size};
  ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  EXPECT_TRUE(Sound(disk));
  const Bytes kept = RandomBytes(static_cast<size_t>(size) * 3 + 7, 99);
  ASSERT_TRUE(WriteFile(store, "SUB/KEPT.DAT", kept).outcome.ok());
  int k = 0;
  for (const int64_t length : lengths) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* dir : {"", "SUB/"}) {
      const std::string path = std::string(dir) + "F" + std::to_string(k++) + ".DAT";
      SCOPED_TRACE(path + ", " + std::to_string(length) + " bytes");
      const Bytes bytes = RandomBytes(static_cast<size_t>(length), static_cast<uint32_t>(k));
      const int free_before = Identify(store).free_sectors;
      const Change ch = WriteFile(store, path, bytes);
      ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
      const int data = static_cast<int>((length + size - 1) / size);
      EXPECT_EQ(ch.entry.sectors, data + data / per_map + 1);
      // Directory sectors come on top when a record starts a new one.
      EXPECT_LE(free_before - ch.free_sectors - ch.entry.sectors, 1);
      EXPECT_GE(free_before - ch.free_sectors - ch.entry.sectors, 0);
      ASSERT_TRUE(Sound(disk));
      EXPECT_EQ(FileOn(disk, path), bytes);
      files.push_back({path, bytes});
    }
    for (const auto& [path, bytes] : files) EXPECT_EQ(FileOn(disk, path), bytes) << path;
    for (const auto& [path, bytes] : files) {
      ASSERT_TRUE(Delete(store, path).outcome.ok()) << path;
      ASSERT_TRUE(Sound(disk)) << path;
    }
    EXPECT_EQ(FileOn(disk, "SUB/KEPT.DAT"), kept);
  }
  ASSERT_TRUE(Delete(store, "SUB/KEPT.DAT").outcome.ok());
  ASSERT_TRUE(Delete(store, "SUB").outcome.ok());
  EXPECT_TRUE(Sound(disk));
  EXPECT_TRUE(List(store, "/").entries.empty());
  // Every sector is back, but those the main directory grew by (it never shrinks).
  const int main_map = VolumeField(disk, sparta::kMainDirMap);
  const int main_length = static_cast<int>(Get24(At(disk, main_map + 1), sparta::kLength));
  const int grown = static_cast<int>((main_length + size - 1) / size) - 1;
  EXPECT_EQ(Identify(store).free_sectors, blank_free - grown);
}

// A volume filled to its last free sector: the file that takes them all fits, nothing more
// does, and every refusal leaves the disk as it was.
TEST_P(SpartaOnGeometry, AFullDiskRefusesMoreAndStaysAsItWas) {
  const DiskGeometry g = GetParam();
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos, g);
  MemoryStore store(disk);
  const int free = Identify(store).free_sectors;
  const int per_map = (g.sector_bytes - 4) / 2;
  int data = free;
  while (data + data / per_map + 1 > free) --data;
  ASSERT_EQ(data + data / per_map + 1, free);
  const Bytes too_big(static_cast<size_t>(data + 1) * g.sector_bytes, 0x5A);
  const int too_big_needs = data + 1 + (data + 1) / per_map + 1;
  const Change refused = WriteFile(store, "FULL.DAT", too_big);
  EXPECT_EQ(refused.outcome.error, Error::kNoRoom);
  EXPECT_EQ(refused.outcome.message, "/FULL.DAT (" + std::to_string(too_big.size()) +
                                         " bytes) needs " + std::to_string(too_big_needs) +
                                         " sectors, and the disk has " + std::to_string(free) +
                                         " free");
  const Bytes whole = RandomBytes(static_cast<size_t>(data) * g.sector_bytes, 3);
  const Change ch = WriteFile(store, "FULL.DAT", whole);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.free_sectors, 0);
  EXPECT_EQ(VolumeField(disk, sparta::kFreeSectors), 0);
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(FileOn(disk, "FULL.DAT"), whole);
  const AtariDisk full = disk;
  EXPECT_EQ(WriteFile(store, "MORE.DAT", Bytes{1}).outcome.message,
            "/MORE.DAT (1 bytes) needs 2 sectors, and the disk has 0 free");
  EXPECT_EQ(MakeDirectory(store, "D").outcome.message,
            "/D (a directory) needs 2 sectors, and the disk has 0 free");
  EXPECT_EQ(disk.sectors, full.sectors);
  // The last sector is still used and held by nothing.
  EXPECT_FALSE(
      BitFree(At(disk, 4 + g.sectors / (8 * g.sector_bytes)), 0, g.sectors % (8 * g.sector_bytes)));
}

// A file that crosses from one bitmap sector into the next (and on the 16384-sector volume
// past 2048): put, replace and del write each bitmap sector whose bits change.
class SpartaAcrossBitmapSectors : public ::testing::TestWithParam<DiskGeometry> {};

TEST_P(SpartaAcrossBitmapSectors, AFileIsTakenAndFreedInEach) {
  const DiskGeometry g = GetParam();
  const int bits = 8 * g.sector_bytes;
  ASSERT_GT(g.sectors, bits);
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos, g);
  MemoryStore store(disk);
  const int blank_free = Identify(store).free_sectors;
  // From the search start at 32 to 10 sectors past the first bitmap sector's last one.
  const int per_map = (g.sector_bytes - 4) / 2;
  int data = 1;
  while (data + data / per_map + 1 < bits - 32 + 10) ++data;
  ASSERT_LE(data + data / per_map + 1, blank_free);
  const Bytes bytes = RandomBytes(static_cast<size_t>(data) * g.sector_bytes, 4);
  std::vector<int> written;
  Hooks hooks;
  hooks.transfer_done = [&written](int n, bool write, int) {
    if (write) written.push_back(n);
  };
  ASSERT_TRUE(WriteFile(store, "BIG.DAT", bytes, {}, hooks).outcome.ok());
  EXPECT_EQ(std::count(written.begin(), written.end(), 4), 1);
  EXPECT_EQ(std::count(written.begin(), written.end(), 5), 1);
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(FileOn(disk, "BIG.DAT"), bytes);
  const CheckReport r = Check(store);
  const std::vector<int>& held = r.files.at(1).sectors;
  EXPECT_NE(std::find(held.begin(), held.end(), bits - 1), held.end());
  EXPECT_NE(std::find(held.begin(), held.end(), bits), held.end());

  WriteOptions replace;
  replace.replace = true;
  const Bytes small = RandomBytes(10, 5);
  ASSERT_TRUE(WriteFile(store, "BIG.DAT", small, replace).outcome.ok());
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(FileOn(disk, "BIG.DAT"), small);
  ASSERT_TRUE(Delete(store, "BIG.DAT").outcome.ok());
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(Identify(store).free_sectors, blank_free);
}

INSTANTIATE_TEST_SUITE_P(Geometries, SpartaOnGeometry, ::testing::ValuesIn(kGeometries),
                         GeometryName);
// Those of several bitmap sectors.
INSTANTIATE_TEST_SUITE_P(Geometries, SpartaAcrossBitmapSectors,
                         ::testing::Values(atari::kEnhancedDensity, kHardDisk16k, kOdd128),
                         GeometryName);

// --- Refusals and findings on other geometries -------------------------------------------

struct GeometryDamage {
  const char* name;
  DiskGeometry geometry;
  std::function<void(AtariDisk&)> damage;
  Error put;            // what a put then meets
  std::string message;  // its message, whole
};

std::vector<GeometryDamage> GeometryDamages() {
  const std::string not_sound = "the volume is not sound (1 problem, the first: ";
  const std::string run_check = "); nothing was written: run check";
  return {
      {"a 256-byte size code on 128-byte sectors", atari::kSingleDensity,
       [](AtariDisk& d) { At(d, 1)[sparta::kSectorSizeCode] = 0x00; }, Error::kNotSound,
       not_sound + "sector 1: sector size code 00h, not 80h (128 bytes)" + run_check},
      {"a 128-byte size code on 256-byte sectors", atari::kDoubleSidedDensity,
       [](AtariDisk& d) { At(d, 1)[sparta::kSectorSizeCode] = 0x80; }, Error::kNotSound,
       not_sound + "sector 1: sector size code 80h, not 00h (256 bytes)" + run_check},
      {"a total that is not the disk's", atari::kEnhancedDensity,
       [](AtariDisk& d) { Put16(At(d, 1), sparta::kTotalSectors, 720); }, Error::kNotWritable,
       "varnok reads SpartaDOS 2.x/3.x volumes but does not change them"},
      {"one bitmap sector where two are needed", atari::kEnhancedDensity,
       [](AtariDisk& d) { At(d, 1)[sparta::kBitmapSectors] = 1; }, Error::kNotSound,
       not_sound + "sector 1: 1 bitmap sectors from 4, not 2 within the disk" + run_check},
      {"a bitmap running off the disk",
       {7, 128},
       [](AtariDisk& d) { Put16(At(d, 1), sparta::kFirstBitmap, 8); },
       Error::kNotSound,
       not_sound + "sector 1: 1 bitmap sectors from 8, not 1 within the disk" + run_check},
      {"a search start past the disk", atari::kEnhancedDensity,
       [](AtariDisk& d) { Put16(At(d, 1), sparta::kDataSearch, 1041); }, Error::kNotSound,
       not_sound + "sector 1: the search for free data sectors starts at 1041, outside the disk" +
           run_check},
      {"sectors past the disk marked free", kOdd128,
       [](AtariDisk& d) { SetBit(At(d, 6), 0, 3002 % 1024, true); }, Error::kNotSound,
       not_sound + "bitmap: sectors past 3001 are marked free" + run_check},
      {"a map naming a sector past the disk", atari::kSingleDensity,
       [](AtariDisk& d) {
         MemoryStore store(d);
         EXPECT_TRUE(WriteFile(store, "A.DAT", Bytes(300, 1)).outcome.ok());
         const int map = static_cast<int>(Get16(At(d, 6), 23 + sparta::kFirstMap));
         Put16(At(d, map), sparta::kMapEntries + 2, 721);
       },
       Error::kNotSound,
       "the volume is not sound (2 problems, the first: file /A.DAT: sector 721 is outside the "
       "disk (1-720)" +
           run_check},
  };
}

TEST(SpartaGeometryDamage, IsRefusedBeforeAnyWriteSayingWhy) {
  for (const GeometryDamage& c : GeometryDamages()) {
    SCOPED_TRACE(c.name);
    AtariDisk disk = BlankDisk(FsKind::kSpartaDos, c.geometry);
    c.damage(disk);
    const AtariDisk before = disk;
    MemoryStore store(disk);
    const Change put = WriteFile(store, "NEW.DAT", Bytes{1, 2, 3});
    EXPECT_EQ(put.outcome.error, c.put);
    EXPECT_EQ(put.outcome.message, c.message);
    EXPECT_EQ(put.writes, 0);
    EXPECT_EQ(disk.sectors, before.sectors);
  }
}

// A last sector marked free (as mkatr leaves it) is a note; the next change marks it used.
TEST(SpartaGeometryDamage, ALastSectorMarkedFreeIsANoteTheNextChangeMends) {
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos, atari::kEnhancedDensity);
  SetBit(At(disk, 5), 0, 1040 % 1024, true);
  Put16(At(disk, 1), sparta::kFreeSectors, 1033);
  MemoryStore store(disk);
  EXPECT_EQ(Identify(store).free_sectors, 1032);
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  EXPECT_EQ(r.notes, std::vector<std::string>{
                         "bitmap: sector 1040 is marked free, which BW-DOS never uses (its free "
                         "count shows one sector too many); the next change marks it used"});
  ASSERT_TRUE(WriteFile(store, "A.DAT", Bytes(10, 1)).outcome.ok());
  EXPECT_FALSE(BitFree(At(disk, 5), 0, 1040 % 1024));
  EXPECT_EQ(VolumeField(disk, sparta::kFreeSectors), 1032 - 2);
  EXPECT_TRUE(Check(store).notes.empty());
}

// A SpartaDOS X volume (version 21h) is read on every geometry and never changed.
TEST(SpartaX, IsReadOnEveryGeometryAndLeftAsItIs) {
  for (const DiskGeometry g : kGeometries) {
    SCOPED_TRACE(atari::GeometryText(g));
    AtariDisk disk = BlankDisk(FsKind::kSpartaDos, g);
    MemoryStore store(disk);
    const Bytes bytes = RandomBytes(static_cast<size_t>(70 * g.sector_bytes + 9), 12);
    ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
    ASSERT_TRUE(WriteFile(store, "SUB/A.DAT", bytes).outcome.ok());
    At(disk, 1)[sparta::kVersion] = sparta::kVersionX;
    const AtariDisk before = disk;
    const Identity id = Identify(store);
    EXPECT_EQ(KindWord(id), "spartax");
    EXPECT_FALSE(id.writable);
    EXPECT_EQ(FileOn(disk, "SUB/A.DAT"), bytes);
    EXPECT_TRUE(Sound(disk));
    EXPECT_EQ(WriteFile(store, "B.DAT", Bytes{1}).outcome.message,
              "varnok reads SpartaDOS X volumes but does not change them");
    EXPECT_EQ(disk.sectors, before.sectors);
  }
}

// Leaked sectors in the first and the third bitmap sector: the fix writes those two, in order,
// then sector 1, and gives back exactly the volume as it was before they leaked.
TEST(SpartaBitmapSectors, TheFixFreesLeakedSectorsInEveryBitmapSector) {
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos, kHardDisk16k);
  MemoryStore store(disk);
  ASSERT_TRUE(WriteFile(store, "A.DAT", RandomBytes(3000, 8)).outcome.ok());
  const AtariDisk sound = disk;
  for (const int n : {100, 5000}) SetBit(At(disk, 4 + n / 2048), 0, n % 2048, false);
  Put16(At(disk, 1), sparta::kFreeSectors, VolumeField(disk, sparta::kFreeSectors) - 2);
  const CheckReport before = Check(store);
  ASSERT_TRUE(before.sound()) << Lines(before.problems);
  EXPECT_EQ(before.leaked, (std::vector<int>{100, 5000}));
  std::vector<int> written;
  Hooks hooks;
  hooks.transfer_done = [&written](int n, bool write, int) {
    if (write) written.push_back(n);
  };
  const Repair fix = FreeLeaked(store, hooks);
  ASSERT_TRUE(fix.outcome.ok()) << fix.outcome.message;
  EXPECT_EQ(written, (std::vector<int>{4, 6, 1}));
  EXPECT_EQ(fix.freed, (std::vector<int>{100, 5000}));
  AtariDisk want = sound;
  ++At(want, 1)[sparta::kSequence];
  EXPECT_EQ(disk.sectors, want.sectors);
}

}  // namespace
}  // namespace varnok::dosfs
