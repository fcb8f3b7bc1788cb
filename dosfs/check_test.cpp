// Check finds every kind of damage a DOS would stumble on, tells harmless findings apart, and
// changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "dosfs/mydos_layout.h"
#include "dosfs/sparta_layout.h"
#include "dosfs/test_volumes.h"

namespace varnok::dosfs {
namespace {

using testing_support::RandomBytes;

// A volume with /A.DAT (3000 bytes), /B.DAT (600), /SUB and /SUB/C.DAT (300).
struct Volume {
  AtariDisk disk;
  std::map<std::string, std::vector<int>> sectors;  // what each holds, as check found it
};

Volume MakeVolume(FsKind kind) {
  Volume v{BlankDisk(kind), {}};
  MemoryStore store(v.disk);
  EXPECT_TRUE(WriteFile(store, "A.DAT", RandomBytes(3000, 1)).outcome.ok());
  EXPECT_TRUE(WriteFile(store, "B.DAT", RandomBytes(600, 2)).outcome.ok());
  EXPECT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  EXPECT_TRUE(WriteFile(store, "SUB/C.DAT", RandomBytes(300, 3)).outcome.ok());
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  for (const CheckedFile& f : r.files) v.sectors[f.path] = f.sectors;
  return v;
}

// A store whose reads of one sector fail.
class UnreadableSector : public SectorStore {
 public:
  UnreadableSector(AtariDisk& disk, int bad) : memory_(disk), bad_(bad) {}
  int Read(int sector, Sector& out) override {
    return sector == bad_ ? 0x10 : memory_.Read(sector, out);
  }
  int Write(int sector, const Sector& data) override { return memory_.Write(sector, data); }

 private:
  MemoryStore memory_;
  int bad_;
};

struct Damage {
  const char* what;
  std::function<void(Volume&)> apply;
  const char* says;  // a word of the problem (or, when harmless, of the note)
  bool harmless = false;
  int unreadable = 0;  // a sector whose read fails
};

void ExpectFound(FsKind kind, const std::vector<Damage>& damages) {
  for (const Damage& d : damages) {
    SCOPED_TRACE(std::string(KindName(kind)) + ": " + d.what);
    Volume v = MakeVolume(kind);
    d.apply(v);
    const AtariDisk damaged = v.disk;
    UnreadableSector store(v.disk, d.unreadable);
    const CheckReport r = Check(store);
    const std::vector<std::string>& lines = d.harmless ? r.notes : r.problems;
    bool found = false;
    for (const std::string& l : lines) found = found || l.find(d.says) != std::string::npos;
    EXPECT_TRUE(found) << "no \"" << d.says << "\" among" << Lines(lines)
                       << "\nproblems:" << Lines(r.problems);
    EXPECT_EQ(r.sound(), d.harmless) << Lines(r.problems);
    EXPECT_EQ(v.disk.sectors, damaged.sectors);  // check changes nothing
  }
}

// MyDOS link bytes of a data sector: file number, next sector.
void Link(AtariDisk& disk, int sector, int file, int next) {
  At(disk, sector)[mydos::kLinkHigh] = static_cast<uint8_t>(file << 2 | next >> 8);
  At(disk, sector)[mydos::kLinkLow] = next & 0xFF;
}

TEST(CheckMyDos, FindsEachKindOfDamage) {
  auto vtoc_free = [](Volume& v, int n, bool free) {
    Sector& vt = At(v.disk, mydos::kVtocSector);
    SetBit(vt, mydos::kBitmap, n, free);
    Put16(vt, mydos::kFree, Get16(vt, mydos::kFree) + (free ? 1 : -1));
  };
  const std::vector<Damage> damages = {
      {"a chain that leaves the disk",
       [](Volume& v) { Link(v.disk, v.sectors["/A.DAT"].back(), 0, 800); },
       "its chain runs off the disk (sector 800)"},
      {"a chain that loops",
       [](Volume& v) {
         const auto& a = v.sectors["/A.DAT"];
         Link(v.disk, a[5], 0, a[2]);
       },
       "(a loop)"},
      {"a wrong file number",
       [](Volume& v) { At(v.disk, v.sectors["/A.DAT"][3])[mydos::kLinkHigh] |= 1 << 2; },
       "carries file number 1, not 0"},
      {"one sector in two files",
       [](Volume& v) { Link(v.disk, v.sectors["/A.DAT"].back(), 0, v.sectors["/SUB/C.DAT"][0]); },
       "is held by file /A.DAT too"},
      {"a file's sector free in the VTOC",
       [&](Volume& v) { vtoc_free(v, v.sectors["/B.DAT"][1], true); },
       "is marked free in the VTOC"},
      {"a free count that disagrees", [](Volume& v) { ++At(v.disk, 360)[mydos::kFree]; },
       "VTOC: free count"},
      // What the DOS writes or carries on with is harmless: a name it cannot be given typed, an
      // entry a write never closed (which it passes over), flags it reads as a file.
      {"an odd name", [](Volume& v) { At(v.disk, 361)[16 + mydos::kName] = 'b'; },
       "entry 1 has the name \"b", true},
      {"a blank name",
       [](Volume& v) { std::fill_n(At(v.disk, 361).begin() + mydos::kName, 11, ' '); },
       "entry 0 has a blank name (dir shows it as #0", true},
      {"an entry left open for writing", [](Volume& v) { At(v.disk, 361)[mydos::kFlags] = 0x43; },
       "open for writing (a write that never ended); the DOS passes it over", true},
      {"flags of neither a file nor a directory",
       [](Volume& v) { At(v.disk, 361)[mydos::kFlags] = 0x02; }, "the DOS reads it as a file",
       true},
      {"an entry after the end of the directory",
       [](Volume& v) { At(v.disk, 361)[5 * 16 + mydos::kFlags] = 0x42; }, "after the end"},
      {"a byte count over 253",
       [](Volume& v) { At(v.disk, v.sectors["/A.DAT"][0])[mydos::kUsed] = 254; }, "254 bytes used"},
      {"a sector count that disagrees with the chain",
       [](Volume& v) { ++At(v.disk, 361)[mydos::kCount]; }, "its chain has 12 sectors"},
      {"a subdirectory of other than 8 sectors",
       [](Volume& v) { At(v.disk, 361)[2 * 16 + mydos::kCount] = 7; }, "not 8"},
      {"a subdirectory over a file",
       [](Volume& v) {
         const int a = v.sectors["/A.DAT"][0];
         At(v.disk, 361)[2 * 16 + mydos::kFirstSector] = a & 0xFF;
         At(v.disk, 361)[2 * 16 + mydos::kFirstSector + 1] = a >> 8;
       },
       "held by"},
      {"sector 0 marked free", [](Volume& v) { At(v.disk, 360)[mydos::kBitmap] |= 0x80; },
       "sector 0"},
      {"sectors past 720 marked free", [](Volume& v) { At(v.disk, 360)[100] |= 0x01; }, "past 720"},
      {"a sector that cannot be read", [](Volume&) {}, "cannot be read (status 10h)", false, 370},
      {"the VTOC that cannot be read", [](Volume&) {}, "sector 360 cannot be read (status 10h)",
       false, 360},
      {"a leaked sector", [&](Volume& v) { vtoc_free(v, 700, false); },
       "1 leaked sector (marked used, held by nothing; harmless): 700", true},
      {"directory bytes 128-255 not zero", [](Volume& v) { At(v.disk, 362)[200] = 1; },
       "bytes 128-255 of sector 362", true},
      {"a name twice",
       [](Volume& v) {
         std::copy_n(At(v.disk, 361).begin() + mydos::kName, 11,
                     At(v.disk, 361).begin() + 16 + mydos::kName);
       },
       "A.DAT appears twice", true},
  };
  ExpectFound(FsKind::kMyDos, damages);
}

// MyDOS reads a DOS 2.5 file (flags 03h) as a closed file, and passes over an entry a write
// never closed (43h): "not really here", so it is neither listed nor found, and a new file of
// its name takes another entry.
TEST(CheckMyDos, TakesFlagsAsMyDosTakesThem) {
  Volume v = MakeVolume(FsKind::kMyDos);
  MemoryStore store(v.disk);
  const Bytes b = ReadFile(store, "B.DAT").bytes;
  At(v.disk, 361)[16 + mydos::kFlags] = 0x03;
  CheckReport r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  EXPECT_TRUE(r.notes.empty()) << Lines(r.notes);
  EXPECT_EQ(ReadFile(store, "B.DAT").bytes, b);
  EXPECT_EQ(ReadFile(store, "#1").bytes, b);

  At(v.disk, 361)[mydos::kFlags] = 0x43;
  EXPECT_TRUE(Check(store).sound());
  EXPECT_EQ(ReadFile(store, "A.DAT").outcome.error, Error::kNotFound);
  const Listing l = List(store, "/");
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].name, "B.DAT");
  const Change ch = WriteFile(store, "A.DAT", Bytes{9});
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.entry.slot, 3);  // entry 0 is still the open one
  EXPECT_EQ(ReadFile(store, "A.DAT").bytes, Bytes{9});
  r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
}

TEST(CheckSparta, FindsEachKindOfDamage) {
  auto bitmap_free = [](Volume& v, int n, bool free) {
    SetBit(At(v.disk, 4), 0, n, free);
    Put16(At(v.disk, 1), sparta::kFreeSectors,
          Get16(At(v.disk, 1), sparta::kFreeSectors) + (free ? 1 : -1));
  };
  // Record k + 1 of the main directory (in sector 6 for the first ten).
  auto record = [](Volume& v, int k) { return At(v.disk, 6).data() + 23 * (k + 1); };
  const std::vector<Damage> damages = {
      {"maps that leave the disk",
       [](Volume& v) { Put16(At(v.disk, v.sectors["/A.DAT"][0]), sparta::kNextMap, 800); },
       "its map chain runs off the disk (sector 800)"},
      {"maps that loop",
       [](Volume& v) {
         const int m = v.sectors["/A.DAT"][0];
         Put16(At(v.disk, m), sparta::kNextMap, m);
       },
       "(a loop)"},
      {"a data sector outside the disk",
       [](Volume& v) { Put16(At(v.disk, v.sectors["/A.DAT"][0]), sparta::kMapEntries, 800); },
       "outside the disk"},
      {"one sector in two files",
       [](Volume& v) {
         Put16(At(v.disk, v.sectors["/B.DAT"][0]), sparta::kMapEntries, v.sectors["/A.DAT"][1]);
       },
       "is held by file /A.DAT too"},
      {"a file's sector free in the bitmap",
       [&](Volume& v) { bitmap_free(v, v.sectors["/B.DAT"][1], true); },
       "is marked free in the bitmap"},
      {"a free count above the bitmap's", [](Volume& v) { ++At(v.disk, 1)[sparta::kFreeSectors]; },
       "sector 1: free count"},
      {"a record neither in use nor deleted",
       [&](Volume& v) { record(v, 1)[sparta::kStatus] = 0x02; },
       "neither in use nor deleted; BW-DOS passes it over", true},
      {"an odd name", [&](Volume& v) { record(v, 0)[sparta::kName] = 0x01; },
       "which no DOS takes typed (dir shows it as #0, the name get and del take)", true},
      {"a blank name, as BW-DOS writes for D2:@AT.DAT",
       [&](Volume& v) { std::fill_n(record(v, 0) + sparta::kName, 11, ' '); },
       "record 0 has a blank name (dir shows it as #0, the name get and del take)", true},
      {"a map's wrong back link",
       [](Volume& v) { Put16(At(v.disk, v.sectors["/A.DAT"][0]), sparta::kPreviousMap, 9); },
       "names the previous map 9, not 0"},
      {"a length longer than the maps hold",
       [&](Volume& v) { record(v, 0)[sparta::kLength + 1] += 126; }, "its maps hold 126"},
      {"a directory header's status", [](Volume& v) { At(v.disk, 6)[sparta::kStatus] = 0x29; },
       "header status 29h"},
      {"a subdirectory's wrong parent",
       [](Volume& v) {
         const int sub_data = v.sectors["/SUB"][1];
         Put16(At(v.disk, sub_data), sparta::kFirstMap, 6);
       },
       "names parent map 6, not 5"},
      {"a directory length not of whole records",
       [](Volume& v) { At(v.disk, 6)[sparta::kLength] = 50; }, "23-byte records"},
      {"status 0 inside the directory's length",
       [&](Volume& v) { record(v, 1)[sparta::kStatus] = 0; }, "status 00h"},
      {"a search start outside the disk",
       [](Volume& v) { Put16(At(v.disk, 1), sparta::kDataSearch, 721); },
       "starts at 721, outside the disk"},
      {"sector 0 marked free", [](Volume& v) { At(v.disk, 4)[0] |= 0x80; }, "sector 0"},
      {"sectors past 720 marked free", [](Volume& v) { At(v.disk, 4)[91] = 0x01; }, "past 720"},
      {"a total that is not the disk's", [](Volume& v) { Put16(At(v.disk, 1), 11, 1440); },
       "1440 sectors, but the disk has 720"},
      {"a map sector that cannot be read", [](Volume&) {}, "cannot be read (status 10h)", false, 7},
      {"a leaked sector", [&](Volume& v) { bitmap_free(v, 600, false); },
       "1 leaked sector (marked used, held by nothing; harmless): 600", true},
      {"a free count below the bitmap's (a change cut short)",
       [](Volume& v) { --At(v.disk, 1)[sparta::kFreeSectors]; }, "a change was cut short", true},
      {"a 0 in a map inside the length (a sparse sector)",
       [&](Volume& v) {
         const int map = v.sectors["/A.DAT"][0];
         const int data = static_cast<int>(Get16(At(v.disk, map), sparta::kMapEntries + 2));
         Put16(At(v.disk, map), sparta::kMapEntries + 2, 0);
         bitmap_free(v, data, true);
       },
       "error 166", true},
      {"a map that holds sectors past the length",
       [&](Volume& v) {
         Put16(At(v.disk, v.sectors["/B.DAT"][0]), sparta::kMapEntries + 2 * 5, 650);
         bitmap_free(v, 650, false);
       },
       "1 sector past its length", true},
      {"sector 720 free", [&](Volume& v) { bitmap_free(v, 720, true); },
       "sector 720 is marked free", true},
  };
  ExpectFound(FsKind::kSpartaDos, damages);
}

TEST(CheckSparta, ReadsASparseSectorAsZeros) {
  Volume v = MakeVolume(FsKind::kSpartaDos);
  MemoryStore store(v.disk);
  Bytes want = ReadFile(store, "A.DAT").bytes;
  const int map = v.sectors["/A.DAT"][0];
  Put16(At(v.disk, map), sparta::kMapEntries + 2, 0);
  std::fill(want.begin() + 256, want.begin() + 512, 0);
  EXPECT_EQ(ReadFile(store, "A.DAT").bytes, want);
}

}  // namespace
}  // namespace varnok::dosfs
