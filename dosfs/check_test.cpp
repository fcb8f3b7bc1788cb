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
  // Keyed by full path, such as "/SUB/C.DAT". The damages index these lists unchecked, so they
  // must name a path that MakeVolume made: operator[] would add an empty list for another one, and
  // indexing that is undefined.
  std::map<std::string, std::vector<int>> sectors;  // what each holds, as check found it
};

// The order of the calls matters: it makes A.DAT entry 0, B.DAT entry 1 and SUB entry 2 of the
// main directory, and the damages below address the entries by those positions.
Volume MakeVolume(FsKind kind) {
  Volume v{BlankDisk(kind), {}};
  MemoryStore store(v.disk);
  EXPECT_TRUE(WriteFile(store, "A.DAT", RandomBytes(3000, 1)).outcome.ok());
  EXPECT_TRUE(WriteFile(store, "B.DAT", RandomBytes(600, 2)).outcome.ok());
  EXPECT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  EXPECT_TRUE(WriteFile(store, "SUB/C.DAT", RandomBytes(300, 3)).outcome.ok());
  // The volume must be sound before it is damaged, or a problem found later could not be put down
  // to the damage.
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  // Taking the sector lists from the report saves the tests from knowing how each file system
  // allocates. In a SpartaDOS list the file's first map comes first and its first data sector
  // second; a MyDOS list follows the chain.
  for (const CheckedFile& f : r.files) v.sectors[f.path] = f.sectors;
  return v;
}

// A store whose reads of one sector fail.
class UnreadableSector : public SectorStore {
 public:
  UnreadableSector(AtariDisk& disk, int bad) : memory_(disk), bad_(bad) {}
  atari::DiskGeometry geometry() const override { return memory_.geometry(); }
  int Read(int sector, Sector& out) override {
    return sector == bad_ ? 0x10 : memory_.Read(sector, out);
  }
  int Write(int sector, const Sector& data) override { return memory_.Write(sector, data); }

 private:
  // Works on the caller's disk, not on a copy, so a write by Check would show in the comparison at
  // the end of ExpectFound.
  MemoryStore memory_;
  int bad_;
};

// One row of a damage table. `apply` may do nothing when the damage is the failing read itself.
struct Damage {
  const char* what;
  std::function<void(Volume&)> apply;
  const char* says;  // a word of the problem (or, when harmless, of the note)
  // Selects the list that is searched, notes instead of problems, and also asks that the volume
  // still count as sound.
  bool harmless = false;
  // The rows are filled by position, so one that sets this has to spell out `harmless` first, as
  // in "false, 370".
  int unreadable = 0;  // a sector whose read fails
};

// Runs each row through the same steps: build, damage, check, then compare the report and the disk
// with what the row expects.
void ExpectFound(FsKind kind, const std::vector<Damage>& damages) {
  for (const Damage& d : damages) {
    SCOPED_TRACE(std::string(KindName(kind)) + ": " + d.what);
    // A new volume for each row keeps damages from adding up and keeps the sector lists true to
    // the disk.
    Volume v = MakeVolume(kind);
    d.apply(v);
    // Copied after the damage and before the check, so that a difference at the end can come only
    // from Check.
    const AtariDisk damaged = v.disk;
    UnreadableSector store(v.disk, d.unreadable);
    const CheckReport r = Check(store);
    const std::vector<std::string>& lines = d.harmless ? r.notes : r.problems;
    bool found = false;
    // A substring is enough, and further findings are allowed, since one damage can cause several:
    // a cut chain also leaves the sectors behind the cut without a holder.
    for (const std::string& l : lines) found = found || l.find(d.says) != std::string::npos;
    EXPECT_TRUE(found) << "no \"" << d.says << "\" among" << Lines(lines)
                       << "\nproblems:" << Lines(r.problems);
    // Works both ways: a real damage must make the volume unsound, and a harmless one must not.
    EXPECT_EQ(r.sound(), d.harmless) << Lines(r.problems);
    EXPECT_EQ(v.disk.sectors, damaged.sectors);  // check changes nothing
  }
}

// MyDOS link bytes of a data sector: file number, next sector.
void Link(AtariDisk& disk, int sector, int file, int next) {
  // The file number takes the upper six bits and the next sector's top two bits the lower two.
  // File 1 with next sector 800 (320h) gives 07h here and 20h in the low byte. A next sector above
  // 1023 would spill into the file number.
  At(disk, sector)[mydos::kLinkHigh] = static_cast<uint8_t>(file << 2 | next >> 8);
  At(disk, sector)[mydos::kLinkLow] = next & 0xFF;
}

// Marks sector n free or used in the VTOC or bitmap, the free count moved with it.
void MarkFree(Volume& v, FsKind kind, int n, bool free) {
  if (kind == FsKind::kSpartaDos) {
    SetBit(At(v.disk, 4), 0, n, free);
    Put16(At(v.disk, 1), sparta::kFreeSectors,
          Get16(At(v.disk, 1), sparta::kFreeSectors) + (free ? 1 : -1));
  } else {
    Sector& vt = At(v.disk, mydos::kVtocSector);
    SetBit(vt, mydos::kBitmap, n, free);
    Put16(vt, mydos::kFree, Get16(vt, mydos::kFree) + (free ? 1 : -1));
  }
}

std::vector<Damage> MyDosDamages() {
  auto vtoc_free = [](Volume& v, int n, bool free) { MarkFree(v, FsKind::kMyDos, n, free); };
  return {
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
      {"a directory that names its own parent",
       [](Volume& v) {
         // Entry 1 of /SUB (after C.DAT): a directory in the main directory's sectors.
         uint8_t* up = At(v.disk, 369).data() + 16;
         up[mydos::kFlags] = mydos::kSubdirectory;
         up[mydos::kCount] = 8;
         up[mydos::kFirstSector] = 361 & 0xFF;
         up[mydos::kFirstSector + 1] = 361 >> 8;
         std::copy_n("UP         ", 11, up + mydos::kName);
       },
       "directory /SUB/UP: sector 361 is held by directory / too"},
  };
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

TEST(CheckMyDos, FindsEachKindOfDamage) { ExpectFound(FsKind::kMyDos, MyDosDamages()); }

std::vector<Damage> SpartaDamages() {
  auto bitmap_free = [](Volume& v, int n, bool free) { MarkFree(v, FsKind::kSpartaDos, n, free); };
  // Record k + 1 of the main directory (in sector 6 for the first ten).
  auto record = [](Volume& v, int k) { return At(v.disk, 6).data() + 23 * (k + 1); };
  return {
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
      {"a directory that names its own parent",
       [&](Volume& v) {
         const int sub_map = v.sectors["/SUB"][0];
         const int sub_data = v.sectors["/SUB"][1];
         // /SUB/C.DAT's record becomes a directory whose map is the main directory's.
         uint8_t* c = At(v.disk, sub_data).data() + 23;
         c[sparta::kStatus] = sparta::kHeaderStatus;
         Put16(At(v.disk, sub_data), 23 + sparta::kFirstMap, 5);
         EXPECT_NE(sub_map, 5);
       },
       "directory /SUB/C.DAT: its map 5 is held already"},
  };
}

TEST(CheckSparta, FindsEachKindOfDamage) { ExpectFound(FsKind::kSpartaDos, SpartaDamages()); }

// A 0 in a map reads as a sector of zeros, and the read says which slots and bytes (slots count
// from 1; A.DAT is 3000 bytes, 12 slots, the last holding bytes 2816-2999).
TEST(CheckSparta, ReadsASparseSectorAsZerosAndSaysWhere) {
  struct SparseCase {
    std::vector<int> empty;  // slots set to 0
    std::string note;
  };
  const std::string refuses = " read as zeros, which BW-DOS's COPY refuses";
  const SparseCase cases[] = {
      {{}, ""},
      {{2}, "/A.DAT: map slot 2 is empty (sparse): bytes 256-511" + refuses},
      {{3, 4, 5}, "/A.DAT: map slots 3-5 are empty (sparse): bytes 512-1279" + refuses},
      {{1, 7, 8, 12},
       "/A.DAT: map slots 1, 7-8, 12 are empty (sparse): bytes 0-255, 1536-2047, 2816-2999" +
           refuses},
  };
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(c.note);
    Volume v = MakeVolume(FsKind::kSpartaDos);
    MemoryStore store(v.disk);
    Bytes want = ReadFile(store, "A.DAT").bytes;
    const int map = v.sectors["/A.DAT"][0];
    for (int slot : c.empty) {
      Put16(At(v.disk, map), sparta::kMapEntries + 2 * (slot - 1), 0);
      const auto from = want.begin() + (slot - 1) * 256;
      std::fill(from, std::min(from + 256, want.end()), 0);
    }
    const FileRead f = ReadFile(store, "A.DAT");
    EXPECT_TRUE(f.outcome.ok()) << f.outcome.message;
    EXPECT_EQ(f.bytes, want);
    EXPECT_EQ(f.note, c.note);
  }
}

// Directories in directories until the disk has no room for another: each level one deeper.
// Every level is sound, owned sector by sector, and open to every change.
TEST(CheckDepth, ATreeAsDeepAsTheDiskHoldsIsSoundAndOwned) {
  for (const FsKind kind : {FsKind::kMyDos, FsKind::kSpartaDos}) {
    SCOPED_TRACE(KindName(kind));
    AtariDisk disk = BlankDisk(kind);
    MemoryStore store(disk);
    std::string path;
    int depth = 0;
    for (;; ++depth) {
      const std::string deeper = path + (path.empty() ? "" : "/") + "D" + std::to_string(depth);
      const Change ch = MakeDirectory(store, deeper);
      if (ch.outcome.error == Error::kNoRoom) break;
      ASSERT_TRUE(ch.outcome.ok()) << deeper << ": " << ch.outcome.message;
      path = deeper;
    }
    // MyDOS: 8 sectors a level; SpartaDOS: a map and a sector a level.
    EXPECT_GE(depth, kind == FsKind::kMyDos ? 85 : 350);
    const CheckReport r = Check(store);
    EXPECT_TRUE(r.sound()) << Lines(r.problems);
    EXPECT_TRUE(r.leaked.empty()) << Lines(r.notes);
    EXPECT_TRUE(r.unreached.empty());
    ASSERT_EQ(r.files.size(), static_cast<size_t>(depth) + 1);
    EXPECT_EQ(r.files.back().path, "/" + path);
    // Every sector is held or free: nothing used is left to no one.
    const Identity id = Identify(store);
    // SpartaDOS keeps sector 720 used and held by no one.
    const int usable = kind == FsKind::kMyDos ? kSectors : kSectors - 1;
    EXPECT_EQ(static_cast<int>(r.held.size()) + id.free_sectors, usable);

    // The deepest directory goes, a file takes its place, and the tree stays sound.
    ASSERT_TRUE(Delete(store, path).outcome.ok());
    const std::string parent = path.substr(0, path.rfind('/'));
    const Bytes bytes = RandomBytes(100, 7);
    ASSERT_TRUE(WriteFile(store, parent + "/F.DAT", bytes).outcome.ok());
    EXPECT_EQ(FileOn(disk, parent + "/F.DAT"), bytes);
    EXPECT_TRUE(Sound(disk));
  }
}

// A volume with /BIG.DAT of 130 sectors (two SpartaDOS maps) besides /A.DAT, /B.DAT, /SUB and
// /SUB/C.DAT.
Volume MakeVolumeWithBigFile(FsKind kind) {
  Volume v = MakeVolume(kind);
  MemoryStore store(v.disk);
  EXPECT_TRUE(WriteFile(store, "BIG.DAT", RandomBytes(130 * 256, 4)).outcome.ok());
  for (const CheckedFile& f : Check(store).files) v.sectors[f.path] = f.sectors;
  return v;
}

// A sector that cannot be read hides what lies past it: those sectors are marked used and held
// by nothing read, but they are not leaked (and are never freed).
TEST(CheckUnreadable, SectorsPastAnUnreadableOneAreNotLeaked) {
  struct Case {
    const char* what;
    FsKind kind;
    // The unreadable sector, and the sectors past it the note names, from the volume.
    std::function<int(Volume&)> unreadable;
    std::function<std::vector<int>(Volume&)> past;
    const char* says;
  };
  auto tail = [](const std::vector<int>& sectors, size_t from) {
    return std::vector<int>(sectors.begin() + static_cast<std::ptrdiff_t>(from), sectors.end());
  };
  const std::vector<Case> cases = {
      {"MyDOS: a sector in the middle of a file's chain", FsKind::kMyDos,
       [](Volume& v) { return v.sectors["/A.DAT"][5]; },
       [&](Volume& v) { return tail(v.sectors["/A.DAT"], 6); },
       "of file /A.DAT past its unreadable sector "},
      {"MyDOS: a sector of a subdirectory", FsKind::kMyDos,
       [](Volume& v) { return v.sectors["/SUB"][0]; },
       [](Volume& v) { return v.sectors["/SUB/C.DAT"]; },
       "what directory /SUB holds (its sector 369 cannot be read)"},
      {"SpartaDOS: a file's second map", FsKind::kSpartaDos,
       [](Volume& v) { return v.sectors["/BIG.DAT"][1]; },
       // Its maps come first in the list, then the data: the second map's share is the last 4.
       [&](Volume& v) { return tail(v.sectors["/BIG.DAT"], v.sectors["/BIG.DAT"].size() - 4); },
       "of file /BIG.DAT past its unreadable sector "},
      {"SpartaDOS: a subdirectory's map", FsKind::kSpartaDos,
       [](Volume& v) { return v.sectors["/SUB"][0]; },
       [](Volume& v) {
         std::vector<int> past = {v.sectors["/SUB"][1]};
         for (int n : v.sectors["/SUB/C.DAT"]) past.push_back(n);
         return past;
       },
       "what directory /SUB holds (its sector "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v = MakeVolumeWithBigFile(c.kind);
    const int bad = c.unreadable(v);
    std::vector<int> past = c.past(v);
    std::sort(past.begin(), past.end());
    const AtariDisk before = v.disk;
    UnreadableSector store(v.disk, bad);
    const CheckReport r = Check(store);
    EXPECT_FALSE(r.sound());
    EXPECT_TRUE(r.leaked.empty()) << Lines(r.notes);
    EXPECT_EQ(r.unreached, past) << Lines(r.notes);
    // The unreadable sector itself is named by what comes before it: it is held.
    EXPECT_TRUE(std::binary_search(r.held.begin(), r.held.end(), bad));
    bool noted = false;
    for (const std::string& note : r.notes) {
      noted = noted || (note.find(c.says) != std::string::npos &&
                        note.find("not as leaked (check --fix leaves them): " + SectorList(past)) !=
                            std::string::npos);
    }
    EXPECT_TRUE(noted) << Lines(r.notes);
    // Nor does the fix free them: it refuses the volume before any write.
    const Repair fix = FreeLeaked(store);
    EXPECT_EQ(fix.outcome.error, Error::kNotSound) << fix.outcome.message;
    EXPECT_NE(fix.outcome.message.find("cannot be read"), std::string::npos) << fix.outcome.message;
    EXPECT_TRUE(fix.freed.empty());
    EXPECT_EQ(v.disk.sectors, before.sectors);
  }
}

// A store that counts the writes made to it.
class CountingStore : public MemoryStore {
 public:
  using MemoryStore::MemoryStore;
  int Write(int sector, const Sector& data) override {
    written.push_back(sector);
    return MemoryStore::Write(sector, data);
  }
  std::vector<int> written;
};

// The sectors that differ between two disks.
std::vector<int> Changed(const AtariDisk& a, const AtariDisk& b) {
  std::vector<int> changed;
  for (int n = 1; n <= kSectors; ++n) {
    if (At(a, n) != At(b, n)) changed.push_back(n);
  }
  return changed;
}

// Every damage of the check's tables, with a sector leaked besides: on a volume only harmless
// findings make, the fix frees the leaked sectors and writes nothing but the allocation
// sectors; any problem refuses it with the disk as it was.
TEST(FixLeaked, FreesLeakedSectorsOfASoundVolumeAndRefusesAnyOther) {
  for (const FsKind kind : {FsKind::kMyDos, FsKind::kSpartaDos}) {
    const std::vector<Damage> damages = kind == FsKind::kMyDos ? MyDosDamages() : SpartaDamages();
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(KindName(kind)) + ": " + d.what);
      Volume v = MakeVolume(kind);
      d.apply(v);
      MarkFree(v, kind, 690, false);
      const AtariDisk before = v.disk;
      std::vector<int> leaked;
      {
        MemoryStore plain(v.disk);
        leaked = Check(plain).leaked;
      }
      UnreadableSector store(v.disk, d.unreadable);
      const Repair fix = FreeLeaked(store);
      if (!d.harmless) {
        // kNotSound; kReadFailed when the volume cannot even be told (its VTOC unreadable).
        EXPECT_TRUE(fix.outcome.error == Error::kNotSound ||
                    fix.outcome.error == Error::kReadFailed)
            << fix.outcome.message;
        EXPECT_FALSE(fix.check.problems.empty());
        EXPECT_TRUE(fix.freed.empty());
        EXPECT_EQ(fix.writes, 0);
        EXPECT_EQ(v.disk.sectors, before.sectors);
        continue;
      }
      ASSERT_TRUE(fix.outcome.ok()) << fix.outcome.message;
      EXPECT_NE(std::find(leaked.begin(), leaked.end(), 690), leaked.end());
      EXPECT_EQ(fix.check.leaked, leaked);
      EXPECT_EQ(fix.freed, leaked);
      EXPECT_TRUE(Sound(v.disk)) << "something is still leaked";
      const std::vector<int> allocation =
          kind == FsKind::kMyDos ? std::vector<int>{360} : std::vector<int>{1, 4};
      EXPECT_EQ(Changed(before, v.disk), allocation);
      MemoryStore after(v.disk);
      const Identity id = Identify(after);
      EXPECT_EQ(fix.free_sectors, id.free_sectors);
      // The free count is the bitmap's again, one that lagged behind it included.
      for (const std::string& note : Check(after).notes) {
        EXPECT_EQ(note.find("a change was cut short"), std::string::npos) << note;
      }
      // Every file reads as before.
      AtariDisk original = before;
      for (const auto& [path, sectors] : v.sectors) {
        EXPECT_EQ(FileOn(v.disk, path), FileOn(original, path)) << path;
      }
    }
  }
}

// Each sector the fix frees is one only the bitmap or VTOC marked used: the leaks an interrupted
// put leaves, on each kind; with nothing leaked nothing is written at all.
TEST(FixLeaked, FreesWhatAnInterruptedChangeLeftAndWritesNothingWhenNothingLeaked) {
  for (const FsKind kind : {FsKind::kMyDos, FsKind::kSpartaDos}) {
    SCOPED_TRACE(KindName(kind));
    Volume v = MakeVolume(kind);
    {
      CountingStore counting(v.disk);
      const Repair none = FreeLeaked(counting);
      EXPECT_TRUE(none.outcome.ok()) << none.outcome.message;
      EXPECT_TRUE(none.freed.empty());
      EXPECT_TRUE(counting.written.empty());
    }
    // A put whose entry never lands: its sectors stay marked used.
    class NoEntry : public MemoryStore {
     public:
      using MemoryStore::MemoryStore;
      int Write(int sector, const Sector& data) override {
        return ++writes_ > limit ? 0x10 : MemoryStore::Write(sector, data);
      }
      int limit = 0;

     private:
      int writes_ = 0;
    };
    const Bytes bytes = RandomBytes(5000, 9);
    AtariDisk probe = v.disk;
    MemoryStore probe_store(probe);
    const int writes = WriteFile(probe_store, "NEW.DAT", bytes).writes;
    NoEntry failing(v.disk);
    failing.limit = writes - 1;  // every write but the entry's (and the undo's)
    const Change put = WriteFile(failing, "NEW.DAT", bytes, {}, {});
    ASSERT_FALSE(put.outcome.leaked.empty()) << put.outcome.message;
    MemoryStore store(v.disk);
    const CheckReport leaky = Check(store);
    EXPECT_EQ(leaky.leaked, put.outcome.leaked);
    const Repair fix = FreeLeaked(store);
    ASSERT_TRUE(fix.outcome.ok()) << fix.outcome.message;
    EXPECT_EQ(fix.freed, put.outcome.leaked);
    EXPECT_TRUE(Sound(v.disk));
    // The room is back: the file now fits where it went before.
    EXPECT_TRUE(WriteFile(store, "NEW.DAT", bytes).outcome.ok());
    EXPECT_EQ(FileOn(v.disk, "NEW.DAT"), bytes);
  }
}

// A volume varnok only reads is left alone, leaks and all.
TEST(FixLeaked, RefusesAVolumeVarnokDoesNotChange) {
  Volume v = MakeVolume(FsKind::kSpartaDos);
  MarkFree(v, FsKind::kSpartaDos, 690, false);
  At(v.disk, 1)[sparta::kVersion] = sparta::kVersionX;
  const AtariDisk before = v.disk;
  MemoryStore store(v.disk);
  const Repair fix = FreeLeaked(store);
  EXPECT_EQ(fix.outcome.error, Error::kNotWritable) << fix.outcome.message;
  EXPECT_EQ(fix.check.leaked, std::vector<int>{690});
  EXPECT_EQ(v.disk.sectors, before.sectors);
}

}  // namespace
}  // namespace varnok::dosfs
