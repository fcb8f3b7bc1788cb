// MyDOS, Atari DOS 2.0S/2.0D and Atari DOS 2.5 on every geometry: the disks the DOSes (and a
// peer for Atari's own DOSes) wrote, read as they left them; blank volumes laid out as MyDOS's
// I(nitialize) lays them; round trips of every change on every geometry, each leaving a sound
// volume; and changes cut short at every write where the VTOC spans several sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "dosfs/file_systems.h"
#include "dosfs/mydos_layout.h"
#include "dosfs/test_volumes.h"
#include "testing/fixtures.h"
#include "testing/seed.h"

namespace varnok::dosfs {
namespace {

using testing_support::RandomBytes;
using testing_support::ReadFixture;

// The files the DOSes copied: byte i of a binary file is (i * 7 + length of its name) & FFh.
Bytes FileBytes(const std::string& name, size_t size) {
  if (name == "ATXFER.COM") return ReadFixture("ATXFER-7c7dda3.COM.gz");
  if (name == "TEXT.TXT") {
    const std::string text =
        "THIS IS A SHORT ATASCII TEXT FILE.\x9B"
        "Each line ends with the byte 9Bh.\x9B"
        "0123456789 !\"#$%&'()*+,-./:;<=>?@\x9B\x9B"
        "LAST LINE.\x9B";
    return Bytes(text.begin(), text.end());
  }
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + name.size()) & 0xFF);
  return bytes;
}

AtariDisk FixtureDisk(const std::string& image) {
  AtariDisk disk;
  std::string error;
  EXPECT_TRUE(DiskFromImage(ReadFixture(image), disk, error)) << image << ": " << error;
  return disk;
}

struct Listed {
  const char* name;
  int64_t bytes;                      // -1: a directory
  int sectors;                        // as the DOS's DIR showed it
  const char* copied_from = nullptr;  // a copy the DOS made of another file, under a new name
};

struct Fixture {
  const char* image;
  FsKind kind;
  Dos dos;
  const char* fs_name;
  const char* word;
  atari::DiskGeometry geometry;
  int total;
  int free_sectors;  // a new file can take
  int stored_free;   // as the volume's counts say
  std::map<std::string, std::vector<Listed>> directories;
};

constexpr int64_t kDir = -1;
constexpr int64_t kMap63 = 62 * 128 + 1, kMap126 = 32256, kMap127 = 32257, kBig = 60000;

const Fixture kFixtures[] = {
    {"mydos-sd.atr.gz",
     FsKind::kMyDos,
     Dos::kMyDos,
     "MyDOS",
     "mydos",
     atari::kSingleDensity,
     708,
     146,
     146,
     {{"/",
       {{"ONE.DAT", 1, 1},
        {"B125.DAT", 125, 1},
        {"B126.DAT", 126, 2},
        {"B257.DAT", 257, 3},
        {"MAP63.DAT", kMap63, 64},
        {"BIG.DAT", kBig, 480},
        {"SUB", kDir, 8}}},
      {"/SUB", {{"B129.DAT", 129, 2}, {"TEXT.TXT", 115, 1}}}}},
    {"mydos-ed.atr.gz",
     FsKind::kMyDos,
     Dos::kMyDos,
     "MyDOS",
     "mydos",
     atari::kEnhancedDensity,
     1027,
     214,
     214,
     {{"/",
       {{"ONE.DAT", 1, 1},
        {"B125.DAT", 125, 1},
        {"BIG.DAT", kBig, 480},
        {"SUB", kDir, 8},
        {"MAP126.DAT", kMap126, 259}}},
      {"/SUB", {{"MAP63.DAT", kMap63, 64}}}}},
    {"mydos-dsdd.atr.gz",
     FsKind::kMyDos,
     Dos::kMyDos,
     "MyDOS",
     "mydos",
     atari::kDoubleSidedDensity,
     1428,
     606,
     606,
     {{"/",
       {{"ONE.DAT", 1, 1},
        {"B253.DAT", 253, 1},
        {"B257.DAT", 257, 2},
        {"BIG.DAT", kBig, 238},
        {"MAP127.DAT", kMap127, 128},
        {"ATXFER.COM", 19345, 77},
        {"BIG2.DAT", kBig, 238, "BIG.DAT"},
        {"SUB", kDir, 8}}},
      {"/SUB", {{"TEXT.TXT", 115, 1}, {"MAP126.DAT", kMap126, 128}}}}},
    {"mydos-hd16k.atr.gz",
     FsKind::kMyDos,
     Dos::kMyDos,
     "MyDOS",
     "mydos",
     {16384, 256},
     16364,
     14321,
     14321,
     {{"/",
       {{"ONE.DAT", 1, 1},
        {"B253.DAT", 253, 1},
        {"BIG.DAT", kBig, 238},
        {"SUB", kDir, 8},
        {"TEXT.TXT", 115, 1}}},
      {"/SUB",
       {{"MAP127.DAT", kMap127, 128},
        {"BIG2.DAT", kBig, 238, "BIG.DAT"},
        {"BIG3.DAT", kBig, 238, "BIG.DAT"},
        {"BIG4.DAT", kBig, 238, "BIG.DAT"},
        {"BIG5.DAT", kBig, 238, "BIG.DAT"},
        {"BIG6.DAT", kBig, 238, "BIG.DAT"},
        {"BIG7.DAT", kBig, 238, "BIG.DAT"},
        {"BIG8.DAT", kBig, 238, "BIG.DAT"}}}}},
    {"peer-jhallen-dos20s.atr.gz",
     FsKind::kAtariDos2,
     Dos::kAtariDos2,
     "Atari DOS 2.0S",
     "dos2",
     atari::kSingleDensity,
     707,
     155,
     155,
     {{"/",
       {{"ONE.DAT", 1, 1},
        {"B125.DAT", 125, 1},
        {"B126.DAT", 126, 2},
        {"B257.DAT", 257, 3},
        {"TEXT.TXT", 115, 1},
        {"MAP63.DAT", kMap63, 64},
        {"BIG.DAT", kBig, 480}}}}},
    // MyDOS shows 0 free (the VTOC's count); the 201 are in the VTOC2.
    {"peer-jhallen-dos25.atr.gz",
     FsKind::kAtariDos25,
     Dos::kAtariDos25,
     "Atari DOS 2.5",
     "dos25",
     atari::kEnhancedDensity,
     1010,
     201,
     201,
     {{"/",
       {{"ONE.DAT", 1, 1},
        {"B125.DAT", 125, 1},
        {"B257.DAT", 257, 3},
        {"TEXT.TXT", 115, 1},
        {"MAP63.DAT", kMap63, 64},
        {"BIG.DAT", kBig, 480},
        {"MAP126.DAT", kMap126, 259}}}}},
};

// SpartaDOS volumes of the same geometries, which no kind of the MyDOS layout may take.
const char* const kSpartaFixtures[] = {"bwdos-sd.atr.gz", "bwdos-ed.atr.gz", "bwdos-hd16k.atr.gz"};

class WrittenByTheDos : public ::testing::TestWithParam<Fixture> {};

TEST_P(WrittenByTheDos, IsIdentifiedWithItsGeometryTotalAndFreeCounts) {
  const Fixture& f = GetParam();
  AtariDisk disk = FixtureDisk(f.image);
  MemoryStore store(disk);
  const Identity id = Identify(store);
  ASSERT_TRUE(id.outcome.ok()) << id.outcome.message;
  EXPECT_EQ(id.kind, f.kind);
  EXPECT_EQ(id.dos, f.dos);
  EXPECT_EQ(id.fs_name, f.fs_name);
  EXPECT_EQ(KindWord(id), f.word);
  EXPECT_EQ(id.geometry, f.geometry);
  EXPECT_EQ(id.total_sectors, f.total);
  EXPECT_EQ(id.free_sectors, f.free_sectors);
  EXPECT_EQ(id.stored_free, f.stored_free);
  EXPECT_TRUE(id.writable);
  EXPECT_EQ(RoomInBytes(id), int64_t{f.free_sectors} * (f.geometry.sector_bytes - 3));
}

TEST_P(WrittenByTheDos, ListsAsTheDosPrintedItAndGivesEveryFileByteForByte) {
  const Fixture& f = GetParam();
  AtariDisk disk = FixtureDisk(f.image);
  const AtariDisk original = disk;
  MemoryStore store(disk);
  for (const auto& [path, entries] : f.directories) {
    const Listing l = List(store, path);
    ASSERT_TRUE(l.outcome.ok()) << path << ": " << l.outcome.message;
    ASSERT_EQ(l.entries.size(), entries.size()) << path;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Listed& want = entries[i];
      const Entry& got = l.entries[i];
      EXPECT_EQ(got.name, want.name) << path;
      EXPECT_EQ(got.directory, want.bytes == kDir) << want.name;
      EXPECT_EQ(got.sectors, want.sectors) << want.name;
      EXPECT_EQ(got.problem, "") << want.name;
      if (want.bytes == kDir) continue;
      EXPECT_EQ(got.bytes, want.bytes) << want.name;
      const std::string file = (path == "/" ? "" : path) + "/" + want.name;
      const FileRead read = ReadFile(store, file);
      ASSERT_TRUE(read.outcome.ok()) << file << ": " << read.outcome.message;
      const char* source = want.copied_from != nullptr ? want.copied_from : want.name;
      EXPECT_EQ(read.bytes, FileBytes(source, static_cast<size_t>(want.bytes))) << file;
    }
  }
  EXPECT_EQ(disk.sectors, original.sectors);
}

TEST_P(WrittenByTheDos, IsSoundWithNothingLeaked) {
  AtariDisk disk = FixtureDisk(GetParam().image);
  MemoryStore store(disk);
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  EXPECT_TRUE(r.leaked.empty()) << Lines(r.notes);
}

INSTANTIATE_TEST_SUITE_P(Geometries, WrittenByTheDos, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& fixture) {
                           std::string name = fixture.param.image;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '-');
                           return name;
                         });

// Each kind's own test, tried on the disks of every other kind: only its own pass.
TEST(MyDosLayoutIdentification, EachKindTakesOnlyItsOwnDisks) {
  const struct {
    FsKind kind;
    bool (*identify)(Session&, Identity&);
  } kinds[] = {{FsKind::kMyDos, mydos::IdentifyMyDos},
               {FsKind::kAtariDos2, mydos::IdentifyDos2},
               {FsKind::kAtariDos25, mydos::IdentifyDos25}};
  std::vector<std::pair<std::string, FsKind>> disks;
  for (const Fixture& f : kFixtures) disks.push_back({f.image, f.kind});
  for (const char* image : kSpartaFixtures) disks.push_back({image, FsKind::kSpartaDos});
  disks.push_back({"mydos-mydos.atr.gz", FsKind::kMyDos});
  disks.push_back({"bwdos-formatted.atr.gz", FsKind::kSpartaDos});
  for (const auto& [image, owner] : disks) {
    AtariDisk disk = FixtureDisk(image);
    MemoryStore store(disk);
    const Hooks no_hooks;
    for (const auto& k : kinds) {
      Session session(store, no_hooks);
      Identity id;
      id.geometry = session.geometry;
      EXPECT_EQ(k.identify(session, id), k.kind == owner)
          << image << " by the test of " << KindName(k.kind);
      EXPECT_FALSE(Failed(session)) << image;
    }
    EXPECT_EQ(Identify(store).kind, owner) << image;
  }
}

// MyDOS's own ED format is not DOS 2.5: with VTOC byte 0 set to 2 (and nothing else changed) a
// MyDOS ED disk is no volume, and a DOS 2.5 disk whose VTOC says 3 is none either.
TEST(MyDosLayoutIdentification, MyDosEnhancedDensityIsNotDos25) {
  AtariDisk mydos = FixtureDisk("mydos-ed.atr.gz");
  At(mydos, mydos::kVtocSector)[mydos::kDosCode] = 2;
  MemoryStore mydos_store(mydos);
  EXPECT_EQ(Identify(mydos_store).kind, FsKind::kNone);
  AtariDisk dos25 = FixtureDisk("peer-jhallen-dos25.atr.gz");
  At(dos25, mydos::kVtocSector)[mydos::kDosCode] = 3;
  MemoryStore dos25_store(dos25);
  EXPECT_EQ(Identify(dos25_store).kind, FsKind::kNone);
}

// The VTOC of MyDOS's I(nitialize) on each geometry, from its source and its disks.
TEST(MyDosLayout, VtocCodeSectorsAndTotalAsMyDosWritesThem) {
  const struct {
    atari::DiskGeometry g;
    int code, vtoc_sectors, total;
  } cases[] = {
      {atari::kSingleDensity, 2, 1, 708},
      {atari::kEnhancedDensity, 3, 2, 1027},
      {atari::kDoubleDensity, 2, 1, 708},
      {atari::kDoubleSidedDensity, 3, 1, 1428},
      {{16384, 256}, 0x0B, 9, 16364},
      {{943, 128}, 2, 1, 931},
      {{944, 128}, 3, 2, 931},
      {{1023, 256}, 2, 1, 1011},
      {{1024, 256}, 3, 1, 1012},
      {{1967, 256}, 3, 1, 1955},
      {{1968, 256}, 4, 2, 1955},
      {{65535, 256}, 35, 33, 65491},
      {{65535, 128}, 35, 66, 65458},
      {{2000, 128}, 4, 4, 1985},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(atari::GeometryText(c.g));
    EXPECT_EQ(mydos::MyDosCode(c.g), c.code);
    EXPECT_EQ(mydos::VtocSectorCount(c.code, c.g.sector_bytes), c.vtoc_sectors);
    EXPECT_EQ(mydos::MyDosTotal(c.g), c.total);
    // The VTOC's sectors hold a bit for every sector of the disk.
    EXPECT_GE(c.vtoc_sectors * c.g.sector_bytes * 8, 8 * mydos::kBitmap + c.g.sectors + 1);
  }
}

// The sectors check finds held by no file and no subdirectory: boot, VTOC, main directory.
std::vector<int> SystemSectors(const CheckReport& r) {
  std::set<int> in_files;
  for (const CheckedFile& f : r.files) {
    if (f.path != "/") in_files.insert(f.sectors.begin(), f.sectors.end());
  }
  std::vector<int> system;
  for (int n : r.held) {
    if (!in_files.count(n)) system.push_back(n);
  }
  return system;
}

// Varnok's blank MyDOS volume has the VTOC of the DOS's own disk of that geometry: the code, the
// total, which of 352-360 hold the VTOC (used, the others free) and no bit past the disk.
TEST(MyDosLayout, BlankVolumesHaveTheVtocOfMyDosOwnDisks) {
  for (const char* image :
       {"mydos-sd.atr.gz", "mydos-ed.atr.gz", "mydos-dsdd.atr.gz", "mydos-hd16k.atr.gz"}) {
    SCOPED_TRACE(image);
    const AtariDisk made = FixtureDisk(image);
    AtariDisk blank = BlankDisk(FsKind::kMyDos, made.geometry);
    EXPECT_EQ(At(blank, 360)[mydos::kDosCode], At(made, 360)[mydos::kDosCode]);
    EXPECT_EQ(Get16(At(blank, 360), mydos::kTotal), Get16(At(made, 360), mydos::kTotal));
    EXPECT_EQ(Get16(At(blank, 360), mydos::kFree), Get16(At(made, 360), mydos::kTotal));
    EXPECT_EQ(At(blank, 1)[mydos::kLinkOffset], At(made, 1)[mydos::kLinkOffset]);
    MemoryStore store(blank);
    const CheckReport r = Check(store);
    EXPECT_TRUE(r.sound()) << Lines(r.problems);
    EXPECT_EQ(r.volume.free_sectors, r.volume.total_sectors);
    // What the blank holds (boot, VTOC, directory) is what the DOS's disk holds outside its files.
    AtariDisk made_copy = made;
    MemoryStore made_store(made_copy);
    EXPECT_EQ(SystemSectors(r), SystemSectors(Check(made_store)));
  }
}

TEST(MyDosLayout, BlankDos2AndDos25VolumesAsThePeersLayThemOut) {
  AtariDisk dos2s = BlankDisk(FsKind::kAtariDos2, atari::kSingleDensity);
  MemoryStore s2(dos2s);
  const Identity id2 = Identify(s2);
  EXPECT_EQ(id2.fs_name, "Atari DOS 2.0S");
  EXPECT_EQ(id2.free_sectors, 707);
  EXPECT_EQ(At(dos2s, 1)[mydos::kLinkOffset], 0x7D);
  EXPECT_EQ(At(dos2s, 1)[mydos::kBootFlag], 0);
  // The bitmap of an empty DOS 2 disk: 0-3 and 360-368 used, no bit for 720.
  const Sector& vtoc = At(dos2s, 360);
  EXPECT_EQ(vtoc[10], 0x0F);
  EXPECT_EQ(vtoc[55], 0x00);
  EXPECT_EQ(vtoc[56], 0x7F);
  EXPECT_EQ(vtoc[100], 0x00);

  AtariDisk dos25 = BlankDisk(FsKind::kAtariDos25, atari::kEnhancedDensity);
  MemoryStore s25(dos25);
  const Identity id25 = Identify(s25);
  EXPECT_EQ(id25.kind, FsKind::kAtariDos25);
  EXPECT_EQ(id25.total_sectors, 1010);
  EXPECT_EQ(id25.free_sectors, 1010);
  EXPECT_EQ(Get16(At(dos25, 360), mydos::kFree), 707u);
  const Sector& vtoc2 = At(dos25, 1024);
  EXPECT_EQ(Get16(vtoc2, mydos::kVtoc2Free), 303u);
  EXPECT_EQ(vtoc2[mydos::kVtoc2Bitmap], 0x7F);  // 720 used, 721-727 free
  EXPECT_TRUE(std::equal(vtoc2.begin(), vtoc2.begin() + 84, At(dos25, 360).begin() + 16));
  EXPECT_TRUE(std::all_of(vtoc2.begin() + 124, vtoc2.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(Sound(dos25));

  // Each blank only on its own geometries, saying why.
  for (const auto& [kind, g] : std::vector<std::pair<FsKind, atari::DiskGeometry>>{
           {FsKind::kAtariDos2, atari::kEnhancedDensity},
           {FsKind::kAtariDos25, atari::kSingleDensity},
           {FsKind::kMyDos, {300, 128}}}) {
    AtariDisk disk(g);
    MemoryStore store(disk);
    const Outcome o = WriteBlankVolume(store, kind);
    EXPECT_EQ(o.error, Error::kNotWritable) << KindName(kind);
    EXPECT_NE(o.message.find(atari::GeometryText(g)), std::string::npos) << o.message;
    EXPECT_FALSE(o.disk_changed);
  }
}

// Every change on every geometry.
struct Volume {
  const char* name;
  FsKind kind;
  atari::DiskGeometry g;
  const char* fs_name;
  int total;
  bool wide_links;
};

const Volume kVolumes[] = {
    {"MyDosSd", FsKind::kMyDos, atari::kSingleDensity, "MyDOS", 708, false},
    {"MyDosEd", FsKind::kMyDos, atari::kEnhancedDensity, "MyDOS", 1027, true},
    {"MyDosDd", FsKind::kMyDos, atari::kDoubleDensity, "MyDOS", 708, false},
    {"MyDosDsdd", FsKind::kMyDos, atari::kDoubleSidedDensity, "MyDOS", 1428, true},
    {"MyDosHd16k", FsKind::kMyDos, {16384, 256}, "MyDOS", 16364, true},
    {"MyDosOdd2000x128", FsKind::kMyDos, {2000, 128}, "MyDOS", 1985, true},
    {"MyDosOdd1000x256", FsKind::kMyDos, {1000, 256}, "MyDOS", 988, false},
    {"Dos20sSd", FsKind::kAtariDos2, atari::kSingleDensity, "Atari DOS 2.0S", 707, false},
    {"Dos20dDd", FsKind::kAtariDos2, atari::kDoubleDensity, "Atari DOS 2.0D", 707, false},
    {"Dos25Ed", FsKind::kAtariDos25, atari::kEnhancedDensity, "Atari DOS 2.5", 1010, false},
};

class EveryGeometry : public ::testing::TestWithParam<Volume> {
 protected:
  void SetUp() override {
    disk_ = BlankDisk(GetParam().kind, GetParam().g);
    data_bytes_ = GetParam().g.sector_bytes - 3;
  }
  int Free() {
    MemoryStore store(disk_);
    return Identify(store).free_sectors;
  }
  // The directory entry's flag byte of `slot` in the main directory.
  uint8_t Flags(int slot) { return At(disk_, 361 + slot / 8)[16 * (slot % 8)]; }
  std::vector<int> SectorsOf(const std::string& path) {
    MemoryStore store(disk_);
    for (const CheckedFile& f : Check(store).files) {
      if (f.path == path) return f.sectors;
    }
    return {};
  }
  AtariDisk disk_;
  int data_bytes_ = 0;
};

TEST_P(EveryGeometry, PutGetDeleteAndMakeDirectoryKeepTheVolumeSound) {
  const Volume& v = GetParam();
  MemoryStore store(disk_);
  const Identity blank = Identify(store);
  ASSERT_EQ(blank.kind, v.kind);
  EXPECT_EQ(blank.fs_name, v.fs_name);
  EXPECT_EQ(blank.total_sectors, v.total);
  EXPECT_EQ(blank.free_sectors, v.total);
  ASSERT_TRUE(Sound(disk_));

  // A small file, then one as large as the volume takes less 20 sectors: it runs past 720 and
  // 1024 wherever the disk has them, through every sector of the VTOC's bitmap.
  const Bytes small = RandomBytes(300, 1);
  Change ch = WriteFile(store, "SMALL.DAT", small);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.free_sectors, v.total - (300 + data_bytes_ - 1) / data_bytes_);
  ASSERT_TRUE(Sound(disk_));
  const int large_sectors = Free() - 20;
  const Bytes large = RandomBytes(static_cast<size_t>(large_sectors) * data_bytes_ - 7, 2);
  ch = WriteFile(store, "LARGE.DAT", large);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.entry.sectors, large_sectors);
  EXPECT_EQ(ch.free_sectors, 20);
  ASSERT_TRUE(Sound(disk_));
  EXPECT_EQ(FileOn(disk_, "SMALL.DAT"), small);
  EXPECT_EQ(FileOn(disk_, "LARGE.DAT"), large);
  const std::vector<int> held = SectorsOf("/LARGE.DAT");
  ASSERT_EQ(static_cast<int>(held.size()), large_sectors);
  const int highest = *std::max_element(held.begin(), held.end());
  // The 20 left free are the highest usable ones.
  const int last_usable = v.kind == FsKind::kAtariDos25  ? 1023
                          : v.kind == FsKind::kAtariDos2 ? 719
                                                         : v.g.sectors;
  EXPECT_EQ(highest, last_usable - 20);
  EXPECT_EQ(std::count(held.begin(), held.end(), 720),
            v.kind == FsKind::kMyDos && v.g.sectors > 740);
  // The entry's flag: 16-bit links (46h) where VTOC byte 0 is 3 or more, DOS 2.5's 03h for a
  // file past 719, else 42h; and the links in the form the flag says.
  const uint8_t want_flag = v.wide_links                    ? mydos::kWideFile
                            : v.kind == FsKind::kAtariDos25 ? mydos::kDos25Extended
                                                            : mydos::kClosedFile;
  EXPECT_EQ(Flags(1), want_flag);
  EXPECT_EQ(Flags(0), v.wide_links ? mydos::kWideFile : mydos::kClosedFile);
  const Sector& first = At(disk_, held[0]);
  const int link = mydos::LinkAt(v.g.sector_bytes);
  const int next =
      v.wide_links ? first[link] << 8 | first[link + 1] : (first[link] & 3) << 8 | first[link + 1];
  EXPECT_EQ(next, held[1]);
  if (!v.wide_links) {
    EXPECT_EQ(first[link] >> 2, 1);  // the file number
  }
  EXPECT_EQ(first[link + 2], data_bytes_);

  // The room left, to the sector: a file of 20 sectors fits, one byte more does not, and the
  // refusal is today's.
  const Bytes too_big(static_cast<size_t>(20) * data_bytes_ + 1, 0x55);
  ch = WriteFile(store, "BIG.DAT", too_big);
  EXPECT_EQ(ch.outcome.error, Error::kNoRoom);
  EXPECT_EQ(ch.outcome.message, "/BIG.DAT (" + std::to_string(too_big.size()) +
                                    " bytes) needs 21 sectors, and the disk has 20 free");
  EXPECT_FALSE(ch.outcome.disk_changed);

  // A subdirectory: MyDOS's 8 sectors from 369 upward, a file in it; the DOS 2s have none.
  ch = MakeDirectory(store, "SUB");
  if (v.kind == FsKind::kMyDos) {
    ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
    ASSERT_TRUE(Sound(disk_));
    ch = WriteFile(store, "SUB/IN.DAT", small);
    ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
    EXPECT_EQ(FileOn(disk_, "SUB/IN.DAT"), small);
    ASSERT_TRUE(Sound(disk_));
    EXPECT_EQ(Delete(store, "SUB").outcome.message, "/SUB holds 1 entry; delete it first");
    ASSERT_TRUE(Delete(store, "SUB/IN.DAT").outcome.ok());
    ASSERT_TRUE(Delete(store, "SUB").outcome.ok());
  } else {
    EXPECT_EQ(ch.outcome.error, Error::kNoSubdirectories);
    EXPECT_EQ(ch.outcome.message, std::string(v.fs_name) + " has no subdirectories");
    EXPECT_FALSE(ch.outcome.disk_changed);
  }
  ASSERT_TRUE(Sound(disk_));

  // Replace the large file with a small one, then delete both: the blank's free count again.
  WriteOptions replace;
  replace.replace = true;
  ch = WriteFile(store, "LARGE.DAT", small, replace);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(FileOn(disk_, "LARGE.DAT"), small);
  ASSERT_TRUE(Sound(disk_));
  ASSERT_TRUE(Delete(store, "LARGE.DAT").outcome.ok());
  ASSERT_TRUE(Sound(disk_));
  ch = Delete(store, "SMALL.DAT");
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.free_sectors, v.total);
  ASSERT_TRUE(Sound(disk_));
  MemoryStore after(disk_);
  EXPECT_EQ(Identify(after).stored_free, v.total);
}

TEST_P(EveryGeometry, AFullDirectoryAndAnEmptyFileAreAsOnDoubleDensity) {
  MemoryStore store(disk_);
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(WriteFile(store, "F" + std::to_string(i), {}).outcome.ok()) << i;
  }
  EXPECT_EQ(Free(), GetParam().total - 64);  // an empty file still takes one sector
  const Change ch = WriteFile(store, "F64", Bytes{1});
  EXPECT_EQ(ch.outcome.error, Error::kDirectoryFull);
  EXPECT_EQ(ch.outcome.message, "the directory / is full: it holds 64 entries");
  EXPECT_TRUE(Sound(disk_));
}

INSTANTIATE_TEST_SUITE_P(Volumes, EveryGeometry, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<Volume>& volume) {
                           return std::string(volume.param.name);
                         });

// A DOS 2.5 disk with no free sector below 720 (the peer's): a new file goes into the VTOC2's
// sectors with flag 03h; on a full disk a put is refused; a delete gives back to both VTOCs.
TEST(Dos25, ChangesThatNeedTheVtoc2AndOnAFullDisk) {
  AtariDisk disk = FixtureDisk("peer-jhallen-dos25.atr.gz");
  MemoryStore store(disk);
  const Bytes bytes = RandomBytes(125 * 150, 3);
  Change ch = WriteFile(store, "NEW.DAT", bytes);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.free_sectors, 201 - 150);
  EXPECT_EQ(At(disk, 361 + 7 / 8)[16 * 7], mydos::kDos25Extended);
  EXPECT_EQ(Get16(At(disk, 1024), mydos::kVtoc2Free), 51u);
  EXPECT_EQ(Get16(At(disk, 360), mydos::kFree), 0u);
  EXPECT_EQ(FileOn(disk, "NEW.DAT"), bytes);
  ASSERT_TRUE(Sound(disk));

  // Fill it: the last 51 sectors, then nothing more fits.
  ch = WriteFile(store, "FILL.DAT", Bytes(51 * 125, 9));
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.free_sectors, 0);
  const AtariDisk full = disk;
  ch = WriteFile(store, "ONEMORE", Bytes{1});
  EXPECT_EQ(ch.outcome.error, Error::kNoRoom);
  EXPECT_EQ(ch.outcome.message, "/ONEMORE (1 bytes) needs 1 sector, and the disk has 0 free");
  EXPECT_EQ(disk.sectors, full.sectors);

  // BIG.DAT lies below 720: its sectors go back to the VTOC, and the VTOC2's copy follows.
  ch = Delete(store, "BIG.DAT");
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.free_sectors, 480);
  EXPECT_EQ(Get16(At(disk, 360), mydos::kFree), 480u);
  EXPECT_EQ(Get16(At(disk, 1024), mydos::kVtoc2Free), 0u);
  EXPECT_TRUE(
      std::equal(At(disk, 1024).begin(), At(disk, 1024).begin() + 84, At(disk, 360).begin() + 16));
  // MAP126.DAT runs from 563 into 721-822: both counts go up.
  ch = Delete(store, "MAP126.DAT");
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(Get16(At(disk, 360), mydos::kFree), 480u + 157);
  EXPECT_EQ(Get16(At(disk, 1024), mydos::kVtoc2Free), 102u);
  EXPECT_TRUE(Sound(disk));
  // A new file takes the lowest free sectors first, below 720: flag 42h.
  ch = WriteFile(store, "LOW.DAT", Bytes(10, 1));
  ASSERT_TRUE(ch.outcome.ok());
  EXPECT_EQ(At(disk, 361)[16 * 5], mydos::kClosedFile);
}

// A disk in memory whose writes stop reaching it from the `kill_at`th on (a kill), or of which
// only that one fails (`once`).
class CutStore : public SectorStore {
 public:
  CutStore(AtariDisk& disk, int fail_at, bool once)
      : memory_(disk), fail_at_(fail_at), once_(once) {}
  atari::DiskGeometry geometry() const override { return memory_.geometry(); }
  int Read(int sector, Sector& out) override { return memory_.Read(sector, out); }
  int Write(int sector, const Sector& data) override {
    const int k = writes_++;
    if (k < fail_at_ || (once_ && k > fail_at_)) return memory_.Write(sector, data);
    return 0x10;
  }

 private:
  MemoryStore memory_;
  int fail_at_;
  bool once_;
  int writes_ = 0;
};

struct Cut {
  const char* name;
  FsKind kind;
  atari::DiskGeometry g;
  int fill_sectors;  // a first file of so many sectors, so that the next one crosses a boundary
};

// Where a change writes several sectors of the map: MyDOS ED across 360 and 359 (sector 944),
// 16384 sectors across 360-352, DOS 2.5 across the VTOC and the VTOC2.
const Cut kCuts[] = {
    {"MyDosEd", FsKind::kMyDos, atari::kEnhancedDensity, 925},
    {"MyDosHd16k", FsKind::kMyDos, {16384, 256}, 1940},
    {"Dos25Ed", FsKind::kAtariDos25, atari::kEnhancedDensity, 700},
};

class CutShort : public ::testing::TestWithParam<Cut> {};

TEST_P(CutShort, EveryFailedWriteOfAChangeAcrossTheMapLeavesASoundVolume) {
  const Cut& c = GetParam();
  const int data_bytes = c.g.sector_bytes - 3;
  const Bytes fill = RandomBytes(static_cast<size_t>(c.fill_sectors) * data_bytes, 4);
  const Bytes crossing = RandomBytes(static_cast<size_t>(60) * data_bytes, 5);
  // FILL.DAT, and for the delete CROSS.DAT after it, which crosses into the next map sector.
  auto make_base = [&](bool with_cross) {
    AtariDisk disk = BlankDisk(c.kind, c.g);
    MemoryStore store(disk);
    EXPECT_TRUE(WriteFile(store, "FILL.DAT", fill).outcome.ok());
    if (with_cross) {
      EXPECT_TRUE(WriteFile(store, "CROSS.DAT", crossing).outcome.ok());
    }
    return disk;
  };
  WriteOptions replace;
  replace.replace = true;
  const struct {
    const char* name;
    const char* target;
    bool with_cross;
    std::function<Change(SectorStore&)> run;
    bool gone_after;
  } changes[] = {
      {"put", "NEW.DAT", false, [&](SectorStore& s) { return WriteFile(s, "NEW.DAT", crossing); },
       false},
      {"replace", "FILL.DAT", false,
       [&](SectorStore& s) { return WriteFile(s, "FILL.DAT", crossing, replace); }, false},
      {"delete", "CROSS.DAT", true, [&](SectorStore& s) { return Delete(s, "CROSS.DAT"); }, true},
  };
  for (const auto& change : changes) {
    const AtariDisk base = make_base(change.with_cross);
    const std::string target = change.target;
    AtariDisk clean = base;
    MemoryStore clean_store(clean);
    const Change whole = change.run(clean_store);
    ASSERT_TRUE(whole.outcome.ok()) << change.name << ": " << whole.outcome.message;
    ASSERT_TRUE(Sound(clean)) << change.name;
    AtariDisk base_copy = base;
    bool found = false;
    const Bytes before = FileOn(base_copy, target, &found);
    const bool existed = found;
    const Bytes after = FileOn(clean, target, &found);
    for (const bool once : {false, true}) {
      for (int k = 0; k < whole.writes; ++k) {
        SCOPED_TRACE(std::string(change.name) + ", write " + std::to_string(k) + " of " +
                     std::to_string(whole.writes) + (once ? " failed once" : " killed"));
        AtariDisk disk = base;
        CutStore cut(disk, k, once);
        const Change ch = change.run(cut);
        EXPECT_EQ(ch.outcome.error, Error::kWriteFailed) << ch.outcome.message;
        EXPECT_TRUE(Sound(disk, true));
        bool now_found = false;
        const Bytes now = FileOn(disk, target, &now_found);
        if (ch.outcome.done) {
          EXPECT_EQ(now_found, !change.gone_after);
          if (!change.gone_after) {
            EXPECT_EQ(now, after);
          }
        } else {
          EXPECT_EQ(now_found, existed);
          EXPECT_EQ(now, before);
        }
        if (target != "FILL.DAT") {
          EXPECT_EQ(FileOn(disk, "FILL.DAT"), fill);
        }
        MemoryStore store(disk);
        for (int n : Check(store).leaked) {
          EXPECT_NE(std::find(ch.outcome.leaked.begin(), ch.outcome.leaked.end(), n),
                    ch.outcome.leaked.end())
              << "sector " << n << " leaked unreported: " << ch.outcome.message;
        }
      }
    }
  }
}

// Leaked sectors in several sectors of the map: the fix frees them all; cut short at any write
// the volume stays sound.
TEST_P(CutShort, AFixAcrossTheMapFreesEveryLeakedSector) {
  const Cut& c = GetParam();
  AtariDisk base = BlankDisk(c.kind, c.g);
  const int data_bytes = c.g.sector_bytes - 3;
  {
    MemoryStore store(base);
    ASSERT_TRUE(
        WriteFile(store, "FILL.DAT", Bytes(static_cast<size_t>(c.fill_sectors) * data_bytes, 1))
            .outcome.ok());
    ASSERT_TRUE(
        WriteFile(store, "GONE.DAT", Bytes(static_cast<size_t>(60) * data_bytes, 2)).outcome.ok());
  }
  // The delete killed after its entry: GONE's sectors leak.
  {
    CutStore killed(base, 1, false);
    const Change ch = Delete(killed, "GONE.DAT");
    ASSERT_TRUE(ch.outcome.done) << ch.outcome.message;
    ASSERT_EQ(ch.outcome.leaked.size(), 60u);
  }
  AtariDisk clean = base;
  MemoryStore clean_store(clean);
  const Repair whole = FreeLeaked(clean_store);
  ASSERT_TRUE(whole.outcome.ok()) << whole.outcome.message;
  EXPECT_EQ(whole.freed.size(), 60u);
  EXPECT_GE(whole.writes, 2);
  EXPECT_TRUE(Sound(clean));
  for (int k = 0; k < whole.writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    AtariDisk disk = base;
    CutStore cut(disk, k, false);
    const Repair fix = FreeLeaked(cut);
    EXPECT_EQ(fix.outcome.error, Error::kWriteFailed) << fix.outcome.message;
    EXPECT_TRUE(Sound(disk, true));
  }
}

INSTANTIATE_TEST_SUITE_P(Maps, CutShort, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<Cut>& cut) {
                           return std::string(cut.param.name);
                         });

}  // namespace
}  // namespace varnok::dosfs
