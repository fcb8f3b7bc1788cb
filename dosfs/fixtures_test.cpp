// The disks real DOSes wrote (testing/fixtures, see the README of the shared fixtures): BW-DOS
// 1.30 and MyDOS 4.50 on varnok's blank volumes, and a disk BW-DOS's own FORMAT made. Listed,
// read and checked, they must give exactly what those DOSes left, and reading changes nothing.
#include "testing/fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "dosfs/dosfs.h"
#include "dosfs/mydos_layout.h"
#include "dosfs/session.h"
#include "dosfs/sparta_layout.h"

namespace varnok::dosfs {
namespace {

using testing_support::Bytes;
using testing_support::ReadFixture;

// The files the DOSes copied.
Bytes FileBytes(const std::string& name, size_t size) {
  return testing_support::FixtureFileBytes(name, size);
}

// "/SUB" and "B257.DAT" as "/SUB/B257.DAT".
std::string InDirectory(const std::string& dir, const std::string& name) {
  // The main directory's path is already the slash, so it is dropped to avoid "//SUB".
  return (dir == "/" ? "" : dir) + "/" + name;
}

// "7, 8-83" as the sector numbers it names, in that order.
std::vector<int> SectorsOf(const std::string& text) {
  std::vector<int> sectors;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    const size_t dash = part.find('-');
    // For "7, 8-83" the parts are "7" and " 8-83"; stoi skips the leading blank. With no dash,
    // substr takes the whole part and the range is a single sector.
    const int first = std::stoi(part.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int n = first; n <= last; ++n) sectors.push_back(n);
  }
  return sectors;
}

struct ExpectedEntry {
  const char* name;
  bool directory;
  // The listing test compares this for directories too: SUB is 92 on SpartaDOS and 0 on MyDOS.
  int64_t bytes;  // files only
  int sectors;    // as the listing counts them
  // May skip a number, since the listing leaves deleted entries out but keeps each entry's index:
  // DEEP is second in /SUB, yet its slot is 2.
  int slot;
  // Order counts, because the check test compares whole vectors: on SpartaDOS the maps come first,
  // then the data.
  const char* held;  // the sectors check finds it holding, as the README lists them
};

// `path` is both what List is asked for and what it must report back, so it is written in the
// listing's form, with a leading slash. `entries` must name every live entry in directory order.
struct ExpectedDirectory {
  const char* path;
  std::vector<ExpectedEntry> entries;
};

struct FixtureCase {
  const char* image;
  FsKind kind;
  Dos dos;
  const char* fs_name;
  const char* volume_name;
  int free_sectors;  // a new file can take
  int stored_free;   // the volume's own count
  std::vector<ExpectedDirectory> directories;
};

// The file sizes sit on both sides of a sector's capacity. A MyDOS sector carries 253 bytes, so
// B253.DAT takes one and B256.DAT two; a SpartaDOS data sector carries 256, so B256.DAT takes one
// plus its map and B257.DAT two plus its map. BIG.DAT needs 235 data sectors and 2 maps on
// SpartaDOS, 237 in all, but 238 sectors on MyDOS, where it steps over 360-368, the VTOC and main
// directory.
const FixtureCase kFixtures[] = {
    {"bwdos-sparta.atr.gz",
     FsKind::kSpartaDos,
     Dos::kSpartaDos,
     "SpartaDOS 2.x/3.x",
     "VARNOK",
     118,  // 119 free, of which sector 720 BW-DOS never takes
     119,
     {{"/",
       {{"ATXFER.COM", false, 19345, 77, 0, "7, 8-83"},
        {"EMPTY.DAT", false, 0, 1, 1, "84"},
        {"ONE.DAT", false, 1, 2, 2, "85-86"},
        {"B252.DAT", false, 252, 2, 3, "87-88"},
        {"B253.DAT", false, 253, 2, 4, "89-90"},
        {"B256.DAT", false, 256, 2, 5, "91-92"},
        {"B257.DAT", false, 257, 3, 6, "93-95"},
        {"TEXT.TXT", false, 115, 2, 7, "96-97"},
        {"MAP126.DAT", false, 32256, 128, 8, "101, 228, 102-227"},
        {"MAP127.DAT", false, 32257, 129, 9, "229, 356, 230-355, 357"},
        {"BIG.DAT", false, 60000, 237, 10, "358, 486, 360-485, 487-595"},
        {"SUB", true, 92, 2, 11, "596-597"}}},
      {"/SUB", {{"B257.DAT", false, 257, 3, 0, "598-600"}, {"DEEP", true, 46, 2, 2, "606-607"}}},
      {"/SUB/DEEP", {{"ONE.DAT", false, 1, 2, 0, "608-609"}}}}},
    {"mydos-mydos.atr.gz",
     FsKind::kMyDos,
     Dos::kMyDos,
     "MyDOS",
     "",
     110,
     110,
     {{"/",
       {{"ATXFER.COM", false, 19345, 77, 0, "4-80"},
        {"ONE.DAT", false, 1, 1, 1, "81"},
        {"B252.DAT", false, 252, 1, 2, "82"},
        {"B253.DAT", false, 253, 1, 3, "83"},
        {"B256.DAT", false, 256, 2, 4, "84-85"},
        {"B257.DAT", false, 257, 2, 5, "86-87"},
        {"TEXT.TXT", false, 115, 1, 6, "88"},
        {"MAP126.DAT", false, 32256, 128, 7, "92-219"},
        {"MAP127.DAT", false, 32257, 128, 8, "220-347"},
        {"BIG.DAT", false, 60000, 238, 9, "348-359, 369-594"},
        {"SUB", true, 0, 8, 10, "595-602"}}},
      {"/SUB", {{"B257.DAT", false, 257, 2, 0, "603-604"}, {"DEEP", true, 0, 8, 2, "609-616"}}},
      {"/SUB/DEEP", {{"ONE.DAT", false, 1, 1, 0, "617"}}}}},
    {"bwdos-formatted.atr.gz",
     FsKind::kSpartaDos,
     Dos::kBwDos,
     "BW-DOS",
     "BWFORMAT",
     582,
     582,
     {{"/",
       {{"TEXT.TXT", false, 115, 2, 0, "32-33"},
        {"MAP127.DAT", false, 32257, 129, 1, "34, 161, 35-160, 162"}}}}},
};

// Loads the image afresh for each test. MemoryStore works directly on disk_, so a stray write
// would show up as a difference from original_.
class DosWrittenDisk : public ::testing::TestWithParam<FixtureCase> {
 protected:
  void SetUp() override {
    const Bytes image = ReadFixture(GetParam().image);
    std::string error;
    // A fatal failure in SetUp keeps the test body from running on an empty disk.
    ASSERT_TRUE(DiskFromImage(image, disk_, error)) << GetParam().image << ": " << error;
    original_ = disk_;
  }
  AtariDisk disk_;
  AtariDisk original_;
};

TEST_P(DosWrittenDisk, IsIdentifiedAsTheDosLeftIt) {
  MemoryStore store(disk_);
  const Identity id = Identify(store);
  ASSERT_TRUE(id.outcome.ok()) << id.outcome.message;
  EXPECT_EQ(id.kind, GetParam().kind);
  EXPECT_EQ(id.dos, GetParam().dos);
  EXPECT_EQ(id.fs_name, GetParam().fs_name);
  EXPECT_EQ(id.volume_name, GetParam().volume_name);
  EXPECT_EQ(id.free_sectors, GetParam().free_sectors);
  EXPECT_EQ(id.stored_free, GetParam().stored_free);
  EXPECT_TRUE(id.writable);
}

TEST_P(DosWrittenDisk, ListsEveryDirectoryAsTheTablesSay) {
  MemoryStore store(disk_);
  for (const ExpectedDirectory& dir : GetParam().directories) {
    const Listing l = List(store, dir.path);
    ASSERT_TRUE(l.outcome.ok()) << dir.path << ": " << l.outcome.message;
    EXPECT_EQ(l.path, dir.path);
    // Must be fatal, as the loop below indexes l.entries by the expected count.
    ASSERT_EQ(l.entries.size(), dir.entries.size()) << dir.path;
    for (size_t i = 0; i < dir.entries.size(); ++i) {
      const ExpectedEntry& want = dir.entries[i];
      const Entry& got = l.entries[i];
      EXPECT_EQ(got.name, want.name) << dir.path << " #" << i;
      EXPECT_EQ(got.directory, want.directory) << want.name;
      EXPECT_EQ(got.bytes, want.bytes) << want.name;
      EXPECT_EQ(got.sectors, want.sectors) << want.name;
      EXPECT_EQ(got.slot, want.slot) << want.name;
      EXPECT_FALSE(got.locked) << want.name;
      EXPECT_EQ(got.problem, "") << want.name;
    }
  }
  EXPECT_EQ(disk_.sectors, original_.sectors);
}

TEST_P(DosWrittenDisk, GivesEveryFileByteForByte) {
  MemoryStore store(disk_);
  for (const ExpectedDirectory& dir : GetParam().directories) {
    for (const ExpectedEntry& want : dir.entries) {
      // ReadFile refuses a directory, so only the files in it are read.
      if (want.directory) continue;
      const std::string path = InDirectory(dir.path, want.name);
      const FileRead f = ReadFile(store, path);
      ASSERT_TRUE(f.outcome.ok()) << path << ": " << f.outcome.message;
      EXPECT_EQ(f.bytes, FileBytes(want.name, static_cast<size_t>(want.bytes))) << path;
    }
  }
  EXPECT_EQ(disk_.sectors, original_.sectors);
}

TEST_P(DosWrittenDisk, IsSoundAndEachFileHoldsTheSectorsTheDosGaveIt) {
  MemoryStore store(disk_);
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound());
  // Prints each problem as its own failure, since sound() alone would not say what was found.
  for (const std::string& p : r.problems) ADD_FAILURE() << "problem: " << p;
  EXPECT_TRUE(r.leaked.empty());
  std::map<std::string, const CheckedFile*> by_path;
  // The map points into r.files, so r has to outlive it unchanged.
  for (const CheckedFile& f : r.files) by_path[f.path] = &f;
  for (const ExpectedDirectory& dir : GetParam().directories) {
    for (const ExpectedEntry& want : dir.entries) {
      const std::string path = InDirectory(dir.path, want.name);
      // Stops here if the path is missing; operator[] below would insert a null pointer and then
      // follow it.
      ASSERT_TRUE(by_path.count(path)) << path;
      EXPECT_EQ(by_path[path]->sectors, SectorsOf(want.held)) << path;
      // A directory's bytes are its raw records, for which the tables hold no expected content.
      if (!want.directory) {
        EXPECT_EQ(by_path[path]->bytes, FileBytes(want.name, static_cast<size_t>(want.bytes)))
            << path;
      }
    }
  }
  EXPECT_EQ(disk_.sectors, original_.sectors);
}

// Free sectors of the DOS's own disk marked used, as a change cut short leaves them: check
// calls them leaked, and the fix gives back exactly the disk the DOS left (SpartaDOS with its
// sequence number one up, as after any change).
TEST_P(DosWrittenDisk, FixFreesLeakedSectorsBackToWhatTheDosLeft) {
  const bool sparta = GetParam().kind == FsKind::kSpartaDos;
  const int bitmap_sector =
      sparta ? static_cast<int>(Get16(At(disk_, 1), sparta::kFirstBitmap)) : mydos::kVtocSector;
  const int bitmap_offset = sparta ? 0 : mydos::kBitmap;
  const int count_sector = sparta ? 1 : mydos::kVtocSector;
  const int count_offset = sparta ? int{sparta::kFreeSectors} : int{mydos::kFree};
  std::vector<int> leaked;
  for (int n = 4; n < atari::kSectors && leaked.size() < 5; n += 7) {
    if (!BitFree(At(disk_, bitmap_sector), bitmap_offset, n)) continue;
    SetBit(At(disk_, bitmap_sector), bitmap_offset, n, false);
    Put16(At(disk_, count_sector), count_offset, Get16(At(disk_, count_sector), count_offset) - 1);
    leaked.push_back(n);
  }
  ASSERT_EQ(leaked.size(), 5u);
  MemoryStore store(disk_);
  const CheckReport before = Check(store);
  EXPECT_TRUE(before.sound());
  EXPECT_EQ(before.leaked, leaked);

  const Repair fix = FreeLeaked(store);
  ASSERT_TRUE(fix.outcome.ok()) << fix.outcome.message;
  EXPECT_EQ(fix.freed, leaked);
  EXPECT_EQ(fix.free_sectors, GetParam().free_sectors);
  AtariDisk want = original_;
  if (sparta) ++At(want, 1)[sparta::kSequence];
  EXPECT_EQ(disk_.sectors, want.sectors);
}

// Runs each TEST_P above once for every image in kFixtures, so a new image needs only a new row.
INSTANTIATE_TEST_SUITE_P(Fixtures, DosWrittenDisk, ::testing::ValuesIn(kFixtures));

TEST(DosWrittenDisks, NotesWhatIsHarmless) {
  // BW-DOS on varnok's old blank volume left sector 720 free; that is a note, not a problem.
  AtariDisk disk;
  std::string error;
  ASSERT_TRUE(DiskFromImage(ReadFixture("bwdos-sparta.atr.gz"), disk, error)) << error;
  MemoryStore store(disk);
  const CheckReport r = Check(store);
  // Fatal, because the next line reads notes[0]. Asking for exactly one note also shows that
  // nothing else on this disk is remarked on.
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("sector 720 is marked free"), std::string::npos) << r.notes[0];
}

// Disks loaded from a fixture, and the same disk as a DOS changed it.
AtariDisk FixtureDisk(const std::string& name) {
  AtariDisk disk;
  std::string error;
  EXPECT_TRUE(DiskFromImage(ReadFixture(name), disk, error)) << name << ": " << error;
  return disk;
}

// The notes of a check that must find the disk sound.
std::vector<std::string> NotesOfSound(SectorStore& store) {
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound());
  for (const std::string& p : r.problems) ADD_FAILURE() << "problem: " << p;
  return r.notes;
}

// mydos-at-names: MyDOS 4.50T's menu copy (C) from H1: made @AT.DAT (300 bytes), A@B.DAT (600),
// AB.@@ (10) and @ (1) on varnok's blank volume; each holds byte i = (i * 7 + length of its
// name) & FFh. MyDOS takes '@' in names, so the disk is sound and varnok reads, deletes and
// writes such names.
TEST(DosWrittenNames, MyDosNamesWithAtAreSound) {
  AtariDisk disk = FixtureDisk("mydos-at-names.atr.gz");
  MemoryStore store(disk);
  EXPECT_EQ(NotesOfSound(store), std::vector<std::string>{});
  const struct {
    const char* name;
    size_t bytes;
  } files[] = {{"@AT.DAT", 300}, {"A@B.DAT", 600}, {"AB.@@", 10}, {"@", 1}};
  const Listing l = List(store, "/");
  ASSERT_EQ(l.entries.size(), std::size(files));
  for (size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(l.entries[i].name, files[i].name);
    EXPECT_EQ(ShownName(l.entries[i]), files[i].name);
    const FileRead f = ReadFile(store, files[i].name);
    ASSERT_TRUE(f.outcome.ok()) << files[i].name << ": " << f.outcome.message;
    EXPECT_EQ(f.bytes, FileBytes(files[i].name, files[i].bytes)) << files[i].name;
  }
  for (const auto& file : files) {
    const Change ch = Delete(store, file.name);
    EXPECT_TRUE(ch.outcome.ok()) << file.name << ": " << ch.outcome.message;
  }
  EXPECT_TRUE(List(store, "/").entries.empty());
  ASSERT_TRUE(WriteFile(store, "@X.@", Bytes{1, 2, 3}).outcome.ok());
  ASSERT_TRUE(MakeDirectory(store, "@D").outcome.ok());
  ASSERT_TRUE(WriteFile(store, "@D/A@", Bytes{4}).outcome.ok());
  EXPECT_EQ(ReadFile(store, "@D/A@").bytes, Bytes{4});
  EXPECT_TRUE(Check(store).sound());
}

// bwdos-blank-name: BW-DOS 1.30's COPY H1:X D2:@AT.DAT (X: 300 bytes, byte i = (i * 7 + 1) &
// FFh), then COPY H1:B.DAT D2:B.DAT (1000 bytes), on varnok's blank volume. BW-DOS ends the
// name at '@' and wrote record 0 with 11 blanks. bwdos-blank-name-erased: the same disk after
// BW-DOS's ERASE D2:@. The blank name is a note; "#0" names the entry, and varnok's delete
// leaves the disk byte for byte as ERASE did.
TEST(DosWrittenNames, ABlankNameBwDosMadeIsANoteAndIsNamedByItsNumber) {
  AtariDisk disk = FixtureDisk("bwdos-blank-name.atr.gz");
  MemoryStore store(disk);
  EXPECT_EQ(NotesOfSound(store),
            std::vector<std::string>{"directory /: record 0 has a blank name (dir shows it as #0, "
                                     "the name get and del take)"});
  const Listing l = List(store, "/");
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].name, "");
  EXPECT_EQ(ShownName(l.entries[0]), "#0");
  EXPECT_EQ(ShownName(l.entries[1]), "B.DAT");
  const FileRead f = ReadFile(store, "#0");
  ASSERT_TRUE(f.outcome.ok()) << f.outcome.message;
  EXPECT_EQ(f.bytes, FileBytes("X", 300));
  EXPECT_EQ(ReadFile(store, "#1").bytes, FileBytes("B.DAT", 1000));
  EXPECT_EQ(ReadFile(store, "#2").outcome.error, Error::kNotFound);
  const Change ch = Delete(store, "#0");
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.entry.name, "");
  EXPECT_EQ(disk.sectors, FixtureDisk("bwdos-blank-name-erased.atr.gz").sectors);
}

// bwdos-erase: BW-DOS 1.30's COPY of A.DAT (10000 bytes: map 7, data 8-47) and then B.DAT (1000
// bytes: map 48, data 49-52) onto varnok's blank volume; bwdos-erase-erased: the same disk after
// its ERASE D2:A.DAT, which set the free-sector searches to 45 (data) and 2 (directory). The
// numbers after it are what BW-DOS then did on that disk: COPY H1:C.DAT D2:C.DAT (2000 bytes)
// put C.DAT's map in 45 and its data in 46, 47 and 53-58; CREDIR D2:SUB put the map in 7 and
// the header in 8; the searches were left at 58 and 8.
TEST(DosWrittenNames, DeleteLeavesTheSearchesAsBwDosErasesAndTheNextFileLandsWhereItsWould) {
  AtariDisk disk = FixtureDisk("bwdos-erase.atr.gz");
  MemoryStore store(disk);
  ASSERT_TRUE(Delete(store, "A.DAT").outcome.ok());
  EXPECT_EQ(disk.sectors, FixtureDisk("bwdos-erase-erased.atr.gz").sectors);
  ASSERT_TRUE(WriteFile(store, "C.DAT", FileBytes("C.DAT", 2000)).outcome.ok());
  ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  const CheckReport r = Check(store);
  ASSERT_TRUE(r.sound()) << r.problems.front();
  std::map<std::string, std::vector<int>> held;
  for (const CheckedFile& f : r.files) held[f.path] = f.sectors;
  EXPECT_EQ(held["/C.DAT"], SectorsOf("45, 46-47, 53-58"));
  EXPECT_EQ(held["/B.DAT"], SectorsOf("48, 49-52"));
  EXPECT_EQ(held["/SUB"], SectorsOf("7, 8"));
  const Sector& volume = At(disk, 1);
  EXPECT_EQ(volume[18] | volume[19] << 8, 58);
  EXPECT_EQ(volume[20] | volume[21] << 8, 8);
  EXPECT_EQ(List(store, "/").entries.at(0).name, "C.DAT");  // in A.DAT's record, as BW-DOS
}

// BW-DOS goes by the in-use bit: on bwdos-erase-erased with A.DAT's record set to status 02h
// (neither in use nor deleted), its DIR listed B.DAT alone and its COPY H1:C.DAT D2:C.DAT put
// C.DAT into that record (map 45, data 46, 47 and 53-58). With the status 18h (in use and
// deleted) on bwdos-erase, its DIR listed A.DAT and its COPY read all 10000 bytes.
TEST(DosWrittenNames, StatusBitsAreTakenAsBwDosTakesThem) {
  AtariDisk disk = FixtureDisk("bwdos-erase-erased.atr.gz");
  At(disk, 6)[sparta::kRecordBytes + sparta::kStatus] = 0x02;
  MemoryStore store(disk);
  const std::vector<std::string> notes = NotesOfSound(store);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("record 0 has status 02h, neither in use nor deleted"),
            std::string::npos);
  ASSERT_EQ(List(store, "/").entries.size(), 1u);
  ASSERT_TRUE(WriteFile(store, "C.DAT", FileBytes("C.DAT", 2000)).outcome.ok());
  const Listing l = List(store, "/");
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].name, "C.DAT");
  EXPECT_EQ(NotesOfSound(store), std::vector<std::string>{});

  disk = FixtureDisk("bwdos-erase.atr.gz");
  At(disk, 6)[sparta::kRecordBytes + sparta::kStatus] = 0x18;
  EXPECT_EQ(NotesOfSound(store), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(store, "A.DAT").bytes, FileBytes("A.DAT", 10000));
}

}  // namespace
}  // namespace varnok::dosfs
