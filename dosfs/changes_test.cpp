// The changes of both file systems: names at the edge of the rules, subdirectories, replace,
// delete and the space it gives back, and every refusal, which leaves the disk as it was.
#include <gtest/gtest.h>

#include <map>

#include "dosfs/mydos_layout.h"
#include "dosfs/sparta_layout.h"
#include "dosfs/test_volumes.h"

namespace varnok::dosfs {
namespace {

using testing_support::RandomBytes;

class Changes : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override { disk_ = BlankDisk(GetParam()); }
  Change Put(const std::string& path, const Bytes& bytes, bool replace = false) {
    MemoryStore store(disk_);
    WriteOptions options;
    options.replace = replace;
    return WriteFile(store, path, bytes, options);
  }
  Change Del(const std::string& path) {
    MemoryStore store(disk_);
    return Delete(store, path);
  }
  Change Mkdir(const std::string& path) {
    MemoryStore store(disk_);
    return MakeDirectory(store, path);
  }
  std::vector<std::string> Names(const std::string& path) {
    MemoryStore store(disk_);
    std::vector<std::string> names;
    for (const Entry& e : List(store, path).entries) names.push_back(e.name);
    return names;
  }
  int Free() {
    MemoryStore store(disk_);
    return Identify(store).free_sectors;
  }
  // The change is refused with `error`, a message holding `says`, and the disk unchanged.
  void ExpectRefused(const Change& ch, Error error, const std::string& says,
                     const AtariDisk& before) {
    EXPECT_EQ(ch.outcome.error, error) << ch.outcome.message;
    EXPECT_NE(ch.outcome.message.find(says), std::string::npos) << ch.outcome.message;
    EXPECT_FALSE(ch.outcome.disk_changed);
    EXPECT_EQ(disk_.sectors, before.sectors);
  }
  AtariDisk disk_;
};

TEST_P(Changes, NamesAtTheEdgeOfTheRules) {
  struct NameCase {
    const char* name;
    const char* rule;  // empty: taken
  };
  const NameCase cases[] = {
      {"A", ""},
      {"ABCDEFGH.XYZ", ""},
      {"Z9.1", ""},
      {"X1", ""},
      {"ABCDEFGHI", "has 9 characters; at most 8"},
      {"ABCDEFGHI.COM", "has 9 characters; at most 8"},
      {"AB.ABCD", "the extension has 4 characters; at most 3"},
      {"_X.COM", ""},
      {"atxfer.com", "'a' is lower case"},
      {"A*.COM", "'*' is a wildcard"},
      {"A?", "'?' is a wildcard"},
      {".COM", "no name before the dot"},
      {"ABC.", "a dot must be followed by an extension"},
      {"A.B.C", "at most one dot"},
      {"AB C", "' ' cannot be in a name"},
      {"A-B", "'-' cannot be in a name"},
      {"", "cannot be empty"},
  };
  for (const NameCase& c : cases) {
    const std::string rule = NameRule(c.name, GetParam());
    if (c.rule[0] == '\0') {
      EXPECT_EQ(rule, "") << c.name;
    } else {
      EXPECT_NE(rule.find(c.rule), std::string::npos) << c.name << ": " << rule;
      EXPECT_NE(rule.find(std::string("\"") + c.name + "\""), std::string::npos) << rule;
    }
  }
  // BW-DOS takes a digit first, MyDOS refuses it (error 165).
  EXPECT_EQ(NameRule("1ST.DAT", GetParam()) == "", GetParam() == FsKind::kSpartaDos);
  if (GetParam() == FsKind::kMyDos) {
    EXPECT_NE(NameRule("1ST.DAT", GetParam()).find("starts with a letter (A-Z), '_' or '@'"),
              std::string::npos);
  }
  // A name the rules refuse is refused before anything is written; one at the edge is taken.
  const AtariDisk before = disk_;
  ExpectRefused(Put("ABCDEFGHI.COM", {1}), Error::kBadName, "at most 8", before);
  ExpectRefused(Put("SUB//A", {1}), Error::kBadName, "two '/' in a row", before);
  ASSERT_TRUE(Put("ABCDEFGH.XYZ", {1, 2, 3}).outcome.ok());
  EXPECT_EQ(FileOn(disk_, "/ABCDEFGH.XYZ"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(Sound(disk_));
}

TEST_P(Changes, SubdirectoriesHoldFilesOfTheirOwn) {
  ASSERT_TRUE(Mkdir("SUB").outcome.ok());
  ASSERT_TRUE(Mkdir("SUB/DEEP").outcome.ok());
  const Bytes a = RandomBytes(3000, 1), b = RandomBytes(700, 2), c = RandomBytes(1, 3);
  ASSERT_TRUE(Put("A.DAT", a).outcome.ok());
  ASSERT_TRUE(Put("SUB/B.DAT", b).outcome.ok());
  ASSERT_TRUE(Put("/SUB/DEEP/C.DAT", c).outcome.ok());
  ASSERT_TRUE(Put("SUB/DEEP/A.DAT", b).outcome.ok());  // the same name in another directory
  EXPECT_EQ(Names("/"), (std::vector<std::string>{"SUB", "A.DAT"}));
  EXPECT_EQ(Names("SUB"), (std::vector<std::string>{"DEEP", "B.DAT"}));
  EXPECT_EQ(Names("SUB/DEEP/"), (std::vector<std::string>{"C.DAT", "A.DAT"}));
  EXPECT_EQ(FileOn(disk_, "A.DAT"), a);
  EXPECT_EQ(FileOn(disk_, "SUB/B.DAT"), b);
  EXPECT_EQ(FileOn(disk_, "SUB/DEEP/C.DAT"), c);
  EXPECT_EQ(FileOn(disk_, "SUB/DEEP/A.DAT"), b);
  EXPECT_TRUE(Sound(disk_));

  MemoryStore store(disk_);
  const Listing l = List(store, "/");
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_TRUE(l.entries[0].directory);
  EXPECT_EQ(ReadFile(store, "SUB").outcome.error, Error::kIsADirectory);
  EXPECT_EQ(List(store, "A.DAT").outcome.error, Error::kNotADirectory);
  EXPECT_EQ(List(store, "NONE").outcome.error, Error::kNotFound);
  EXPECT_EQ(ReadFile(store, "SUB/NONE").outcome.error, Error::kNotFound);
  EXPECT_EQ(ReadFile(store, "A.DAT/X").outcome.error, Error::kNotADirectory);

  // A directory that holds entries is not deleted; once empty it is.
  const AtariDisk before = disk_;
  ExpectRefused(Del("SUB/DEEP"), Error::kNotEmpty, "holds 2 entries", before);
  ExpectRefused(Mkdir("SUB"), Error::kExists, "/SUB is already on the disk", before);
  ExpectRefused(Put("SUB", a), Error::kIsADirectory, "is a directory", before);
  ExpectRefused(Put("NONE/A.DAT", a), Error::kNotFound, "there is no /NONE", before);
  ASSERT_TRUE(Del("SUB/DEEP/C.DAT").outcome.ok());
  ASSERT_TRUE(Del("SUB/DEEP/A.DAT").outcome.ok());
  const int free_before = Free();
  const Change gone = Del("SUB/DEEP");
  ASSERT_TRUE(gone.outcome.ok()) << gone.outcome.message;
  EXPECT_EQ(Free(), free_before + (GetParam() == FsKind::kMyDos ? 8 : 2));
  EXPECT_EQ(Names("SUB"), (std::vector<std::string>{"B.DAT"}));
  EXPECT_TRUE(Sound(disk_));
}

TEST_P(Changes, ReplaceKeepsTheNameAndFreesTheOldSectors) {
  const Bytes big = RandomBytes(20000, 4), small = RandomBytes(10, 5), other = RandomBytes(99, 6);
  ASSERT_TRUE(Put("KEEP.DAT", other).outcome.ok());
  ASSERT_TRUE(Put("FILE.DAT", big).outcome.ok());
  const int free_with_big = Free();
  const AtariDisk before = disk_;
  ExpectRefused(Put("FILE.DAT", small), Error::kExists, "/FILE.DAT is already on the disk", before);
  const Change ch = Put("FILE.DAT", small, true);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(FileOn(disk_, "FILE.DAT"), small);
  EXPECT_EQ(FileOn(disk_, "KEEP.DAT"), other);
  EXPECT_EQ(Names("/"), (std::vector<std::string>{"KEEP.DAT", "FILE.DAT"}));
  const int big_sectors = GetParam() == FsKind::kMyDos ? 80 : 80;  // 79 + 1 either way
  EXPECT_EQ(Free(), free_with_big + big_sectors - (GetParam() == FsKind::kMyDos ? 1 : 2));
  EXPECT_TRUE(Sound(disk_));
  // And back to the big one.
  ASSERT_TRUE(Put("FILE.DAT", big, true).outcome.ok());
  EXPECT_EQ(FileOn(disk_, "FILE.DAT"), big);
  EXPECT_EQ(Free(), free_with_big);
  EXPECT_TRUE(Sound(disk_));
}

TEST_P(Changes, ReplaceNeedsRoomForBothUntilTheNewOneIsWhole) {
  const int free = Free();
  const int half = free / 2 + 10;  // sectors: two of these do not fit
  const size_t bytes = static_cast<size_t>(half - 2) * 253;
  ASSERT_TRUE(Put("HALF.DAT", RandomBytes(bytes, 7)).outcome.ok());
  const AtariDisk before = disk_;
  ExpectRefused(Put("HALF.DAT", RandomBytes(bytes, 8), true), Error::kNoRoom,
                "the old file's sectors are freed only after the new one is whole", before);
}

TEST_P(Changes, DeleteFreesTheSpaceAndTheNextFileTakesIt) {
  // Fill the disk with files, delete one in the middle, put one of its size: it fits only in
  // the sectors given back.
  std::vector<Bytes> files;
  for (int i = 0;; ++i) {
    Bytes b = RandomBytes(5000, 100 + i);
    const Change ch = Put("F" + std::to_string(i), b);
    if (!ch.outcome.ok()) {
      ASSERT_EQ(ch.outcome.error, Error::kNoRoom) << ch.outcome.message;
      break;
    }
    files.push_back(std::move(b));
  }
  ASSERT_GT(files.size(), 20u);
  const int free_full = Free();
  const Change gone = Del("F7");
  ASSERT_TRUE(gone.outcome.ok()) << gone.outcome.message;
  EXPECT_EQ(Free(), free_full + gone.entry.sectors);
  EXPECT_EQ(Names("/").size(), files.size() - 1);
  const Bytes again = RandomBytes(5000, 999);
  const Change back = Put("NEW.DAT", again);
  ASSERT_TRUE(back.outcome.ok()) << back.outcome.message;
  EXPECT_EQ(Free(), free_full);
  EXPECT_EQ(FileOn(disk_, "NEW.DAT"), again);
  for (size_t i = 0; i < files.size(); ++i) {
    if (i != 7) {
      EXPECT_EQ(FileOn(disk_, "F" + std::to_string(i)), files[i]) << i;
    }
  }
  // The new entry took the deleted one's place.
  EXPECT_EQ(Names("/").at(7), "NEW.DAT");
  EXPECT_TRUE(Sound(disk_));
  bool found = true;
  FileOn(disk_, "F7", &found);
  EXPECT_FALSE(found);
  const AtariDisk before = disk_;
  ExpectRefused(Del("F7"), Error::kNotFound, "there is no /F7 on the disk", before);
}

TEST_P(Changes, LockedFilesAreNeitherReplacedNorDeleted) {
  ASSERT_TRUE(Put("LOCKED.COM", {1, 2}).outcome.ok());
  // The lock as each DOS sets it: MyDOS flag 20h, SpartaDOS status 01h.
  if (GetParam() == FsKind::kMyDos) {
    At(disk_, mydos::kMainDirectory)[mydos::kFlags] |= mydos::kLocked;
  } else {
    At(disk_, 6)[sparta::kRecordBytes + sparta::kStatus] |= sparta::kProtected;
  }
  MemoryStore store(disk_);
  EXPECT_TRUE(List(store, "/").entries.at(0).locked);
  const AtariDisk before = disk_;
  ExpectRefused(Del("LOCKED.COM"), Error::kLocked, "LOCKED.COM is", before);
  ExpectRefused(Put("LOCKED.COM", {3}, true), Error::kLocked, "LOCKED.COM is", before);
}

TEST_P(Changes, AnUnsoundVolumeIsNeverWritten) {
  ASSERT_TRUE(Put("A.DAT", RandomBytes(600, 9)).outcome.ok());
  // One more free sector in the count than the bitmap has.
  if (GetParam() == FsKind::kMyDos) {
    ++At(disk_, mydos::kVtocSector)[mydos::kFree];
  } else {
    ++At(disk_, 1)[sparta::kFreeSectors];
  }
  const AtariDisk before = disk_;
  for (const Change& ch : {Put("B.DAT", {1}), Del("A.DAT"), Mkdir("SUB")}) {
    ExpectRefused(ch, Error::kNotSound, "run check", before);
    EXPECT_NE(ch.outcome.message.find("free count"), std::string::npos) << ch.outcome.message;
  }
}

TEST_P(Changes, NoVolumeNoChange) {
  AtariDisk blank;
  for (auto& s : blank.sectors) s.fill(0x09);
  disk_ = blank;
  ExpectRefused(Put("A.DAT", {1}), Error::kNoVolume, "no Atari DOS, MyDOS or SpartaDOS", blank);
  MemoryStore store(disk_);
  EXPECT_EQ(List(store, "/").outcome.error, Error::kNoVolume);
  EXPECT_FALSE(Check(store).sound());
}

// A store that counts the reads of each sector.
class CountingStore : public SectorStore {
 public:
  explicit CountingStore(AtariDisk& disk) : memory_(disk) {}
  atari::DiskGeometry geometry() const override { return memory_.geometry(); }
  int Read(int sector, Sector& out) override {
    ++reads[sector];
    return memory_.Read(sector, out);
  }
  int Write(int sector, const Sector& data) override { return memory_.Write(sector, data); }
  std::map<int, int> reads;

 private:
  MemoryStore memory_;
};

TEST_P(Changes, APathThatNamesADirectoryTakesTheFileInUnderTheNameGiven) {
  ASSERT_TRUE(Mkdir("SUB").outcome.ok());
  ASSERT_TRUE(Put("A.DAT", RandomBytes(3000, 1)).outcome.ok());
  const Bytes b = RandomBytes(2000, 2);
  WriteOptions into;
  into.into_directory_as = "B.DAT";
  // The same file written as SUB/B.DAT, on a copy: the disk it leaves and the reads it makes.
  AtariDisk named = disk_;
  CountingStore named_store(named);
  ASSERT_TRUE(WriteFile(named_store, "SUB/B.DAT", b).outcome.ok());

  CountingStore store(disk_);
  const Change ch = WriteFile(store, "SUB", b, into);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(ch.entry.name, "B.DAT");
  EXPECT_EQ(FileOn(disk_, "SUB/B.DAT"), b);
  EXPECT_EQ(disk_.sectors, named.sectors);
  // One pass over the volume: each sector read once, as for the path named whole.
  EXPECT_EQ(store.reads, named_store.reads);
  for (const auto& [sector, reads] : store.reads) EXPECT_EQ(reads, 1) << "sector " << sector;
  EXPECT_TRUE(Sound(disk_));

  // A path that names no directory is the file's own name, held to the rules of a new one.
  ASSERT_TRUE(WriteFile(store, "C.DAT", b, into).outcome.ok());
  EXPECT_EQ(Names("/"), (std::vector<std::string>{"SUB", "A.DAT", "C.DAT"}));
  const AtariDisk before = disk_;
  ExpectRefused(WriteFile(store, "C-1.DAT", b, into), Error::kBadName, "'-' cannot be in a name",
                before);
  ExpectRefused(WriteFile(store, "NONE/C.DAT", b, into), Error::kNotFound, "there is no /NONE",
                before);
  // The name the file takes in the directory follows the rules too, and the message says whence.
  into.into_directory_as = "B-2.DAT";
  const Change bad = WriteFile(store, "/SUB", b, into);
  ExpectRefused(bad, Error::kBadName, "bad Atari name \"B-2.DAT\"", before);
  EXPECT_NE(bad.outcome.message.find("the name the file takes in the directory /SUB"),
            std::string::npos)
      << bad.outcome.message;
  // A name taken in it is refused as any other.
  into.into_directory_as = "B.DAT";
  ExpectRefused(WriteFile(store, "SUB", b, into), Error::kExists,
                "/SUB/B.DAT is already on the disk", before);
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, Changes,
                         ::testing::Values(FsKind::kMyDos, FsKind::kSpartaDos),
                         [](const ::testing::TestParamInfo<FsKind>& kind) {
                           return std::string(kind.param == FsKind::kMyDos ? "MyDos" : "Sparta");
                         });

TEST(MyDosChanges, DirectoryOf64EntriesIsFull) {
  AtariDisk disk = BlankDisk(FsKind::kMyDos);
  MemoryStore store(disk);
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(WriteFile(store, "F" + std::to_string(i), Bytes{1}).outcome.ok()) << i;
  }
  const AtariDisk before = disk;
  const Change ch = WriteFile(store, "F64", Bytes{1});
  EXPECT_EQ(ch.outcome.error, Error::kDirectoryFull);
  EXPECT_NE(ch.outcome.message.find("64 entries"), std::string::npos) << ch.outcome.message;
  EXPECT_EQ(MakeDirectory(store, "SUB").outcome.error, Error::kDirectoryFull);
  EXPECT_EQ(disk.sectors, before.sectors);
  // A deleted slot is taken again; the entries after it stay.
  ASSERT_TRUE(Delete(store, "F10").outcome.ok());
  ASSERT_TRUE(WriteFile(store, "F64", Bytes{2}).outcome.ok());
  EXPECT_EQ(List(store, "/").entries.at(10).name, "F64");
  EXPECT_TRUE(Sound(disk));
}

TEST(MyDosChanges, WritesAsMyDosDoes) {
  AtariDisk disk = BlankDisk(FsKind::kMyDos);
  MemoryStore store(disk);
  // An empty file still takes one sector, byte count 0.
  ASSERT_TRUE(WriteFile(store, "EMPTY", Bytes{}).outcome.ok());
  const uint8_t* e = At(disk, 361).data();
  EXPECT_EQ(e[mydos::kFlags], 0x42);
  EXPECT_EQ(e[mydos::kCount], 1);
  EXPECT_EQ(e[mydos::kFirstSector], 4);
  EXPECT_EQ(At(disk, 4)[mydos::kUsed], 0);
  // A subdirectory: flag 10h, 8 sectors from 369 although 5-359 are free; all zero.
  ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  const uint8_t* d = At(disk, 361).data() + 16;
  EXPECT_EQ(d[mydos::kFlags], 0x10);
  EXPECT_EQ(d[mydos::kCount], 8);
  EXPECT_EQ(d[mydos::kFirstSector] | d[mydos::kFirstSector + 1] << 8, 369);
  for (int n = 369; n < 377; ++n) EXPECT_EQ(At(disk, n), Sector{}) << n;
  // A file in it numbers its sectors by its slot there; the next file of the main directory
  // is number 2 and goes to the lowest free sectors, past the directory's.
  ASSERT_TRUE(WriteFile(store, "SUB/X", Bytes(300, 1)).outcome.ok());
  ASSERT_TRUE(WriteFile(store, "Y", Bytes{7}).outcome.ok());
  EXPECT_EQ(At(disk, 5)[mydos::kLinkHigh], 0 << 2 | 0);
  EXPECT_EQ(At(disk, 5)[mydos::kLinkLow], 6);
  EXPECT_EQ(At(disk, 7)[mydos::kLinkHigh] >> 2, 2);
  // Delete writes exactly 80h and leaves the rest of the entry.
  ASSERT_TRUE(Delete(store, "EMPTY").outcome.ok());
  EXPECT_EQ(e[mydos::kFlags], 0x80);
  EXPECT_EQ(e[mydos::kCount], 1);
  EXPECT_EQ(e[mydos::kFirstSector], 4);
  EXPECT_EQ(e[mydos::kName], 'E');
  for (int n = 361; n <= 368; ++n) {
    for (int i = 128; i < 256; ++i) ASSERT_EQ(At(disk, n)[i], 0) << n;
  }
  EXPECT_TRUE(Sound(disk));
}

TEST(MyDosChanges, Dos2DisksAreWrittenAsTheirOwnKind) {
  // The MyDOS layout with total 707, no sector 720 and no 'M'.
  AtariDisk disk = BlankDisk(FsKind::kMyDos);
  At(disk, 1)[0] = 0;
  Sector& vtoc = At(disk, 360);
  Put16(vtoc, 1, 707);
  Put16(vtoc, 3, 707);
  vtoc[100] = 0;
  MemoryStore store(disk);
  const Identity id = Identify(store);
  EXPECT_EQ(id.kind, FsKind::kAtariDos2);
  EXPECT_EQ(id.dos, Dos::kAtariDos2);
  EXPECT_EQ(id.fs_name, "Atari DOS 2.0D");
  EXPECT_EQ(id.free_sectors, 707);
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(MakeDirectory(store, "SUB").outcome.error, Error::kNoSubdirectories);
  // The whole disk, but never sector 720.
  const Change ch = WriteFile(store, "ALL", Bytes(707 * 253, 3));
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_EQ(At(disk, 720), Sector{});
  EXPECT_EQ(At(disk, 1)[0], 0);
  EXPECT_EQ(Get16(At(disk, 360), 1), 707u);
  EXPECT_EQ(WriteFile(store, "MORE", Bytes{1}).outcome.error, Error::kNoRoom);
  EXPECT_TRUE(Sound(disk));
}

TEST(MyDosChanges, ADirectoryKeepsNoDate) {
  AtariDisk dated = BlankDisk(FsKind::kMyDos);
  AtariDisk undated = dated;
  MemoryStore dated_store(dated);
  MemoryStore undated_store(undated);
  ASSERT_TRUE(MakeDirectory(dated_store, "SUB", Stamp{28, 11, 95, 22, 14, 6}).outcome.ok());
  ASSERT_TRUE(MakeDirectory(undated_store, "SUB").outcome.ok());
  EXPECT_EQ(dated.sectors, undated.sectors);
}

TEST(SpartaChanges, WritesAsBwDosDoes) {
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos);
  MemoryStore store(disk);
  Stamp when;
  when = {28, 11, 95, 22, 14, 6};
  WriteOptions options;
  options.stamp = when;
  // An empty file has a map of its own with no entries.
  ASSERT_TRUE(WriteFile(store, "EMPTY", Bytes{}, options).outcome.ok());
  const uint8_t* r = At(disk, 6).data() + 23;
  EXPECT_EQ(r[sparta::kStatus], 0x08);
  EXPECT_EQ(r[sparta::kFirstMap], 7);
  EXPECT_EQ(At(disk, 7), Sector{});
  EXPECT_EQ(Bytes(r + sparta::kDate, r + sparta::kDate + 6), (Bytes{28, 11, 95, 22, 14, 6}));
  // 126 sectors: a second, empty map after the full one; the search start follows.
  ASSERT_TRUE(WriteFile(store, "MAP126", Bytes(126 * 256, 1)).outcome.ok());
  EXPECT_EQ(Get16(At(disk, 8), sparta::kNextMap), 135u);
  EXPECT_EQ(Get16(At(disk, 135), sparta::kPreviousMap), 8u);
  EXPECT_EQ(Get16(At(disk, 135), sparta::kMapEntries), 0u);
  EXPECT_EQ(Get16(At(disk, 1), sparta::kDataSearch), 135u);
  // A subdirectory: length 0 in its parent's entry, its own header holds 23; both dated.
  const Change sub = MakeDirectory(store, "SUB", when);
  ASSERT_TRUE(sub.outcome.ok()) << sub.outcome.message;
  const uint8_t* s = At(disk, 6).data() + 3 * 23;
  EXPECT_EQ(s[sparta::kStatus], 0x28);
  EXPECT_EQ(Get24(At(disk, 6), 3 * 23 + sparta::kLength), 0u);
  EXPECT_EQ(Bytes(s + sparta::kDate, s + sparta::kDate + 6), (Bytes{28, 11, 95, 22, 14, 6}));
  const int map = s[sparta::kFirstMap] | s[sparta::kFirstMap + 1] << 8;
  const Sector& header = At(disk, static_cast<int>(Get16(At(disk, map), sparta::kMapEntries)));
  EXPECT_EQ(header[sparta::kStatus], 0x28);
  EXPECT_EQ(Get16(header, sparta::kFirstMap), 5u);  // the parent's map
  EXPECT_EQ(Get24(header, sparta::kLength), 23u);
  EXPECT_EQ(Bytes(header.begin() + sparta::kDate, header.begin() + sparta::kDate + 6),
            (Bytes{28, 11, 95, 22, 14, 6}));
  const Listing main = List(store, "/");
  ASSERT_EQ(main.entries.size(), 3u);
  EXPECT_EQ(main.entries[2].stamp.day, 28);
  EXPECT_EQ(main.entries[2].stamp.second, 6);
  EXPECT_EQ(sub.entry.stamp.minute, 14);
  // Every change one more in the sequence number; delete turns 08h into 10h and keeps the rest.
  EXPECT_EQ(At(disk, 1)[sparta::kSequence], 3);
  ASSERT_TRUE(Delete(store, "EMPTY").outcome.ok());
  EXPECT_EQ(r[sparta::kStatus], 0x10);
  EXPECT_EQ(r[sparta::kFirstMap], 7);
  EXPECT_EQ(At(disk, 1)[sparta::kSequence], 4);
  // Sector 720 is never taken, and stays used.
  EXPECT_EQ(At(disk, 4)[90] & 0x80, 0);
  EXPECT_TRUE(Sound(disk));
}

TEST(SpartaChanges, VolumesThatLeftSector720FreeGetItMarkedUsed) {
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos);
  At(disk, 4)[90] |= 0x80;
  Put16(At(disk, 1), sparta::kFreeSectors, 714);
  MemoryStore store(disk);
  EXPECT_EQ(Identify(store).free_sectors, 713);
  EXPECT_TRUE(Sound(disk));
  ASSERT_TRUE(WriteFile(store, "A", Bytes{1}).outcome.ok());
  EXPECT_EQ(At(disk, 4)[90] & 0x80, 0);
  EXPECT_EQ(Get16(At(disk, 1), sparta::kFreeSectors), 711u);
  EXPECT_TRUE(Sound(disk));
}

TEST(SpartaChanges, DirectoryGrowsPastItsFirstSector) {
  // The header and 10 records fill 253 bytes; the 11th record runs into a second sector.
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos);
  MemoryStore store(disk);
  std::vector<Bytes> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back(RandomBytes(300 + i, 50 + i));
    ASSERT_TRUE(WriteFile(store, "F" + std::to_string(i), files.back()).outcome.ok()) << i;
    ASSERT_TRUE(Sound(disk)) << i;
  }
  for (int i = 0; i < 30; ++i) EXPECT_EQ(FileOn(disk, "F" + std::to_string(i)), files[i]) << i;
  EXPECT_EQ(Get24(At(disk, 6), 3), 31u * 23);
  EXPECT_NE(Get16(At(disk, 5), 6), 0u);  // a second directory sector in the map
  EXPECT_NE(Get16(At(disk, 5), 8), 0u);  // and a third
  // Replacing the record that straddles sectors 1 and 2 of the directory (offset 253): a new
  // record for the new file, then the old one deleted.
  const Bytes again = RandomBytes(1000, 77);
  WriteOptions replace;
  replace.replace = true;
  ASSERT_TRUE(WriteFile(store, "F10", again, replace).outcome.ok());
  EXPECT_EQ(FileOn(disk, "F10"), again);
  EXPECT_TRUE(Sound(disk));
  const Listing l = List(store, "/");
  EXPECT_EQ(l.entries.size(), 30u);
}

}  // namespace
}  // namespace varnok::dosfs
