// Rename, lock and unlock, the volume name and rmdir on every kind and geometry: what each
// writes (the one entry sector, and on SpartaDOS sector 1 first with the sequence number one
// up), what each refuses before any write, and each cut short at every write.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dosfs/failing_store.h"
#include "dosfs/test_volumes.h"

namespace varnok::dosfs {
namespace {

using testing_support::RandomBytes;

// Builds small volumes in memory, runs Rename, SetLocked, SetLabel and RemoveDirectory on them,
// and compares whole disks before and after. Each row of kMedia feeds two parameterized suites:
// Entries checks complete changes and refusals, EntriesCutShort takes its changes from Scenarios()
// and interrupts them. MakeVolume gives both the same starting contents. A MemoryStore refers to
// its AtariDisk and does not copy it, so a change shows in the disk at once; a snapshot to compare
// with has to be copied before the change runs. Two plain tests at single points cover DOS 2.5's
// 03h flag and a SpartaDOS name that crosses a sector boundary.
struct Medium {
  const char* name;
  FsKind kind;
  atari::DiskGeometry g;
};

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits or underscores. The 2000-sector row lies past the 1024 sectors from which MyDOS uses
// 16-bit links, so flag 46h is met as well as 42h.
const Medium kMedia[] = {
    {"MyDosSd", FsKind::kMyDos, atari::kSingleDensity},
    {"MyDosEd", FsKind::kMyDos, atari::kEnhancedDensity},
    {"MyDosDd", FsKind::kMyDos, atari::kDoubleDensity},
    {"MyDosDsdd", FsKind::kMyDos, atari::kDoubleSidedDensity},
    {"MyDosHd2000x128", FsKind::kMyDos, {2000, 128}},
    {"Dos20sSd", FsKind::kAtariDos2, atari::kSingleDensity},
    {"Dos20dDd", FsKind::kAtariDos2, atari::kDoubleDensity},
    {"Dos25Ed", FsKind::kAtariDos25, atari::kEnhancedDensity},
    {"SpartaSd", FsKind::kSpartaDos, atari::kSingleDensity},
    {"SpartaEd", FsKind::kSpartaDos, atari::kEnhancedDensity},
    {"SpartaDd", FsKind::kSpartaDos, atari::kDoubleDensity},
    {"SpartaDsdd", FsKind::kSpartaDos, atari::kDoubleSidedDensity},
    {"SpartaHd4000x128", FsKind::kSpartaDos, {4000, 128}},
};

// Besides choosing the format, this decides the expected write counts: a SpartaDOS change of an
// entry also writes sector 1, so it makes two writes where the others make one.
bool Sparta(const Medium& m) { return m.kind == FsKind::kSpartaDos; }
bool Subdirectories(const Medium& m) {
  return m.kind == FsKind::kMyDos || m.kind == FsKind::kSpartaDos;
}

// A volume with A.DAT, B.DAT and (where the kind has them) SUB holding F.DAT and EMPTY.
struct Volume {
  // Copying a Volume or its disk gives an independent snapshot. A MemoryStore made on this member
  // is valid only while the Volume lives.
  AtariDisk disk;
  // What A.DAT, B.DAT and SUB/F.DAT must read back as; f is filled even on kinds where no SUB is
  // made.
  Bytes a, b, f;
};

// The checks here are EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and
// cannot be used in a function that returns one.
Volume MakeVolume(const Medium& m) {
  // The three lengths differ, so one file's contents given for another's would show. 700 bytes
  // take 6 sectors at 125 bytes each and 3 at 253, so the chains and maps have more than one link.
  Volume v{BlankDisk(m.kind, m.g), RandomBytes(700, 1), RandomBytes(300, 2), RandomBytes(900, 3)};
  MemoryStore store(v.disk);
  EXPECT_TRUE(WriteFile(store, "A.DAT", v.a).outcome.ok());
  EXPECT_TRUE(WriteFile(store, "B.DAT", v.b).outcome.ok());
  if (Subdirectories(m)) {
    // SUB has to exist before anything is written into it. It ends with exactly two entries, a
    // number the rmdir test expects in a message.
    EXPECT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
    EXPECT_TRUE(WriteFile(store, "SUB/F.DAT", v.f).outcome.ok());
    EXPECT_TRUE(MakeDirectory(store, "SUB/EMPTY").outcome.ok());
  }
  return v;
}

// The sectors the two disks differ in.
std::set<int> Changed(const AtariDisk& before, const AtariDisk& after) {
  std::set<int> changed;
  // Sectors count from 1. Both disks must have the same geometry, since the loop runs to the count
  // of `before`. Whole arrays are compared, which is sound because a memory disk keeps the bytes
  // past a short sector's end zero.
  for (int n = 1; n <= before.geometry.sectors; ++n) {
    if (At(before, n) != At(after, n)) changed.insert(n);
  }
  return changed;
}

// The entry of `name` in the directory `dir`, or nullptr.
std::optional<Entry> EntryIn(AtariDisk& disk, const std::string& dir, const std::string& name) {
  MemoryStore store(disk);
  // The temporary Listing lives until the loop ends because the range refers straight to its
  // member; the entry is returned as a copy, so it outlives both the listing and the store.
  for (const Entry& e : List(store, dir).entries) {
    if (e.name == name) return e;
  }
  // The outcome of List is not looked at, so this is the answer whenever no such entry was listed,
  // whatever the reason.
  return std::nullopt;
}

// One byte, so it wraps from 255 to 0. Adding to it gives an int, which is why the tests cast the
// expected value back to uint8_t before comparing.
uint8_t Sequence(const AtariDisk& disk) { return At(disk, 1)[38]; }

// Holds no state: each test builds its own volume from GetParam(), so the tests can run in any
// order.
class Entries : public ::testing::TestWithParam<Medium> {};

// The entry keeps its place, its sectors and its bytes; one directory sector changes, and on
// SpartaDOS sector 1 by its sequence number alone.
TEST_P(Entries, RenameWritesTheNameInTheEntryAlone) {
  const Medium& m = GetParam();
  Volume v = MakeVolume(m);
  const AtariDisk before = v.disk;
  // Taken before the rename, since the slot and sector count can no longer be looked up by this
  // name afterwards.
  const Entry old = *EntryIn(v.disk, "/", "A.DAT");
  MemoryStore store(v.disk);
  const Change ch = Rename(store, "A.DAT", "C.DAT");
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_TRUE(ch.outcome.done);
  EXPECT_EQ(ch.entry.name, "C.DAT");
  // On SpartaDOS sector 1 and one directory sector. A.DAT is the first record after the header,
  // its name in bytes 29-39, so it never crosses a sector boundary here.
  EXPECT_EQ(ch.writes, Sparta(m) ? 2 : 1);
  EXPECT_TRUE(Sound(v.disk));
  EXPECT_EQ(FileOn(v.disk, "C.DAT"), v.a);
  // Set to true first, so the check below passes only if FileOn itself clears it.
  bool found = true;
  FileOn(v.disk, "A.DAT", &found);
  EXPECT_FALSE(found);
  const Entry now = *EntryIn(v.disk, "/", "C.DAT");
  EXPECT_EQ(now.slot, old.slot);
  EXPECT_EQ(now.sectors, old.sectors);
  const std::set<int> changed = Changed(before, v.disk);
  EXPECT_EQ(changed.size(), Sparta(m) ? 2u : 1u);
  if (Sparta(m)) {
    EXPECT_TRUE(changed.contains(1));
    EXPECT_EQ(Sequence(v.disk), static_cast<uint8_t>(Sequence(before) + 1));
    // The old sequence number goes into a copy of the new sector 1; if the two sectors are then
    // equal, nothing else in it changed.
    Sector one = At(v.disk, 1);
    one[38] = Sequence(before);
    EXPECT_EQ(one, At(before, 1)) << "sector 1 changed by more than its sequence number";
  } else {
    // The directory starts at 361 with eight entries a sector: slot 0 is in 361, slot 9 would be
    // in 362.
    EXPECT_TRUE(changed.contains(361 + old.slot / 8)) << *changed.begin();
  }
  // The free count the change reports is compared with one read afresh from the disk through a new
  // store, not with the change's own view of the volume.
  EXPECT_EQ(ch.free_sectors, [&] {
    MemoryStore s(v.disk);
    return Identify(s).free_sectors;
  }());
}

TEST_P(Entries, RenameTakesADirectoryAndAPathToTheSameDirectory) {
  const Medium& m = GetParam();
  if (!Subdirectories(m)) GTEST_SKIP() << "no subdirectories";
  Volume v = MakeVolume(m);
  MemoryStore store(v.disk);
  ASSERT_TRUE(Rename(store, "SUB", "GAMES").outcome.ok());
  EXPECT_EQ(FileOn(v.disk, "GAMES/F.DAT"), v.f);
  ASSERT_TRUE(EntryIn(v.disk, "/", "GAMES").has_value());
  EXPECT_TRUE(EntryIn(v.disk, "/", "GAMES")->directory);
  // A path to the same directory, in the DOS's own separators too.
  const Change deep = Rename(store, "GAMES/F.DAT", Sparta(m) ? "\\GAMES>G.DAT" : "GAMES:G.DAT");
  ASSERT_TRUE(deep.outcome.ok()) << deep.outcome.message;
  EXPECT_EQ(FileOn(v.disk, "GAMES/G.DAT"), v.f);
  ASSERT_TRUE(Rename(store, "GAMES/EMPTY", "/GAMES/NONE").outcome.ok());
  EXPECT_TRUE(EntryIn(v.disk, "/GAMES", "NONE").has_value());
  EXPECT_TRUE(Sound(v.disk));
  if (Sparta(m)) {
    // The directory's own header holds its new name as well (bytes 6-16 of its first record).
    MemoryStore s(v.disk);
    const CheckReport r = Check(s);
    bool seen = false;
    for (const CheckedFile& f : r.files) {
      if (f.path != "/GAMES") continue;
      seen = true;
      // The name field is 11 bytes, 8 for the name and 3 for the extension, without a dot: GAMES
      // is followed by six blanks.
      EXPECT_EQ(std::string(f.bytes.begin() + 6, f.bytes.begin() + 17), "GAMES      ");
    }
    // Without this the loop would pass silently if Check had not listed the directory at all.
    EXPECT_TRUE(seen);
  }
}

// The refusals every kind shares, word for word, and none of them writes.
TEST_P(Entries, RenameRefusesBeforeAnyWrite) {
  const Medium& m = GetParam();
  Volume v = MakeVolume(m);
  // `needs_subdirectories` marks the rows whose old path leads to something only MakeVolume's SUB
  // provides.
  struct Case {
    const char* old;
    const char* name;
    Error error;
    const char* message;
    bool needs_subdirectories;
  };
  // Renaming an entry to its own name is a refusal (kExists), not a change without effect. The row
  // with SUB/C.DAT runs on all kinds, also where no SUB exists: the other directory has to be
  // refused as a bad name, not reported as missing.
  const Case cases[] = {
      {"A.DAT", "B.DAT", Error::kExists, "/B.DAT is already on the disk", false},
      {"A.DAT", "A.DAT", Error::kExists, "/A.DAT is already on the disk", false},
      {"NONE.DAT", "C.DAT", Error::kNotFound, "there is no /NONE.DAT on the disk", false},
      {"A.DAT", "TOOLONGNAME.DAT", Error::kBadName,
       "bad Atari name \"TOOLONGNAME.DAT\": the name before the dot has 11 characters; at most 8",
       false},
      {"A.DAT", "C.DATA", Error::kBadName,
       "bad Atari name \"C.DATA\": the extension has 4 characters; at most 3", false},
      {"A.DAT", "", Error::kBadName, "bad Atari name \"\": a name cannot be empty", false},
      {"A.DAT", "C/", Error::kBadName,
       "bad new name \"C/\": it names a directory, not the entry's new name", false},
      {"A.DAT", "SUB/C.DAT", Error::kBadName,
       "/SUB/C.DAT is not in /, where /A.DAT is: a rename gives a new name in the same directory",
       false},
      {"SUB/F.DAT", "/F.DAT", Error::kBadName,
       "/F.DAT is not in /SUB, where /SUB/F.DAT is: a rename gives a new name in the same "
       "directory",
       true},
      {"SUB/F.DAT", "EMPTY", Error::kExists, "/SUB/EMPTY is already on the disk", true},
      {"SUB", "A.DAT", Error::kExists, "/A.DAT is already on the disk", true},
  };
  for (const Case& c : cases) {
    if (c.needs_subdirectories && !Subdirectories(m)) continue;
    SCOPED_TRACE(std::string(c.old) + " -> " + c.name);
    // A fresh copy for each row, so a row that did write could not disturb the next, and v.disk
    // remains the reference to compare with.
    AtariDisk disk = v.disk;
    MemoryStore store(disk);
    const Change ch = Rename(store, c.old, c.name);
    EXPECT_EQ(ch.outcome.error, c.error);
    EXPECT_EQ(ch.outcome.message, c.message);
    EXPECT_FALSE(ch.outcome.disk_changed);
    EXPECT_EQ(ch.writes, 0);
    EXPECT_EQ(disk.sectors, v.disk.sectors);
  }
}

// MyDOS's and DOS 2's rename refuses a locked entry (error 167); BW-DOS's RENAME takes a
// protected file, which stays protected.
TEST_P(Entries, ALockedEntryIsRenamedAsTheDosDecides) {
  const Medium& m = GetParam();
  Volume v = MakeVolume(m);
  MemoryStore store(v.disk);
  ASSERT_TRUE(SetLocked(store, "A.DAT", true).outcome.ok());
  // Copied after the lock, so the comparison below measures the rename alone.
  const AtariDisk locked = v.disk;
  const Change ch = Rename(store, "A.DAT", "C.DAT");
  if (Sparta(m)) {
    ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
    // The lock is looked up under the new name on the disk and then in the returned entry, since
    // the two could disagree.
    EXPECT_TRUE(EntryIn(v.disk, "/", "C.DAT")->locked);
    EXPECT_TRUE(ch.entry.locked);
  } else {
    EXPECT_EQ(ch.outcome.error, Error::kLocked);
    EXPECT_EQ(ch.outcome.message, "/A.DAT is locked");
    EXPECT_EQ(v.disk.sectors, locked.sectors);
  }
}

TEST_P(Entries, LockSetsTheFlagAndTheDosRefusalsFollow) {
  const Medium& m = GetParam();
  Volume v = MakeVolume(m);
  MemoryStore store(v.disk);
  const AtariDisk before = v.disk;
  const Change lock = SetLocked(store, "A.DAT", true);
  ASSERT_TRUE(lock.outcome.ok()) << lock.outcome.message;
  EXPECT_TRUE(lock.entry.locked);
  EXPECT_EQ(lock.writes, Sparta(m) ? 2 : 1);
  EXPECT_EQ(Changed(before, v.disk).size(), Sparta(m) ? 2u : 1u);
  EXPECT_TRUE(EntryIn(v.disk, "/", "A.DAT")->locked);
  EXPECT_TRUE(Sound(v.disk));
  // The flag as the DOS stores it: MyDOS 42h to 62h (46h to 66h), SpartaDOS 08h to 09h.
  const Entry a = *EntryIn(v.disk, "/", "A.DAT");
  if (!Sparta(m)) {
    // An entry takes 16 bytes and its flag is the first: slot 0 is byte 0 of 361, slot 9 would be
    // byte 16 of 362.
    const uint8_t flag = At(before, 361 + a.slot / 8)[16 * (a.slot % 8)];
    EXPECT_EQ(At(v.disk, 361 + a.slot / 8)[16 * (a.slot % 8)], flag | 0x20);
    EXPECT_TRUE(flag == 0x42 || flag == 0x46) << int{flag};
  }
  // Locked already: nothing is written.
  const AtariDisk locked = v.disk;
  const Change again = SetLocked(store, "A.DAT", true);
  EXPECT_TRUE(again.outcome.ok());
  // Zero writes on SpartaDOS too: a lock that changes nothing must not move the sequence number on
  // either.
  EXPECT_EQ(again.writes, 0);
  EXPECT_EQ(v.disk.sectors, locked.sectors);
  // Not deleted, not replaced.
  EXPECT_EQ(Delete(store, "A.DAT").outcome.error, Error::kLocked);
  WriteOptions replace;
  // Set so that the refusal comes from the lock; without it a taken name is refused as kExists
  // anyway.
  replace.replace = true;
  EXPECT_EQ(WriteFile(store, "A.DAT", v.b, replace).outcome.error, Error::kLocked);
  EXPECT_EQ(FileOn(v.disk, "A.DAT"), v.a);
  // Unlocked, the entry is as it was before the lock but for SpartaDOS's sequence number.
  const Change unlock = SetLocked(store, "A.DAT", false);
  ASSERT_TRUE(unlock.outcome.ok()) << unlock.outcome.message;
  EXPECT_FALSE(unlock.entry.locked);
  std::set<int> changed = Changed(before, v.disk);
  if (Sparta(m)) {
    // One step for the lock and one for the unlock. The repeated lock and the refused delete and
    // replace must have added none.
    EXPECT_EQ(Sequence(v.disk), static_cast<uint8_t>(Sequence(before) + 2));
    // Sector 1 is accounted for by the sequence number, so the set must now be empty: the entry's
    // sector is back to its old bytes.
    changed.erase(1);
  }
  EXPECT_TRUE(changed.empty());
  // The same delete that was refused now succeeds, which shows that the lock alone stood in its
  // way.
  EXPECT_TRUE(Delete(store, "A.DAT").outcome.ok());
}

// DOS 2.5 marks a file that reaches past sector 719 03h; locked it is 23h, and stays a file.
TEST(EntriesDos25, LockKeepsTheMarkOfAFilePastSector719) {
  AtariDisk disk = BlankDisk(FsKind::kAtariDos25, atari::kEnhancedDensity);
  MemoryStore store(disk);
  // 720 data sectors of 125 bytes. Only 719 sectors have numbers up to 719, so at least one must
  // lie above, whichever the allocator picks; the volume's 1010 sectors leave room for it.
  const Bytes big = RandomBytes(125 * 720, 4);
  ASSERT_TRUE(WriteFile(store, "BIG.DAT", big).outcome.ok());
  // The first file on a blank volume takes slot 0, whose flag is the first byte of 361. The mark
  // must be there before the lock, or the test would say nothing about keeping it.
  ASSERT_EQ(At(disk, 361)[0], 0x03);
  ASSERT_TRUE(SetLocked(store, "BIG.DAT", true).outcome.ok());
  EXPECT_EQ(At(disk, 361)[0], 0x23);
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(FileOn(disk, "BIG.DAT"), big);
  ASSERT_TRUE(SetLocked(store, "BIG.DAT", false).outcome.ok());
  EXPECT_EQ(At(disk, 361)[0], 0x03);
}

TEST_P(Entries, LockTakesADirectory) {
  const Medium& m = GetParam();
  if (!Subdirectories(m)) GTEST_SKIP() << "no subdirectories";
  Volume v = MakeVolume(m);
  MemoryStore store(v.disk);
  ASSERT_TRUE(SetLocked(store, "SUB/EMPTY", true).outcome.ok());
  EXPECT_TRUE(EntryIn(v.disk, "/SUB", "EMPTY")->locked);
  EXPECT_TRUE(EntryIn(v.disk, "/SUB", "EMPTY")->directory);
  EXPECT_TRUE(Sound(v.disk));
  // The directory is empty, so kNotEmpty cannot be the reason; the same call succeeds once the
  // lock is cleared.
  EXPECT_EQ(RemoveDirectory(store, "SUB/EMPTY").outcome.error, Error::kLocked);
  ASSERT_TRUE(SetLocked(store, "SUB/EMPTY", false).outcome.ok());
  EXPECT_TRUE(RemoveDirectory(store, "SUB/EMPTY").outcome.ok());
}

TEST_P(Entries, RmdirTakesAnEmptyDirectoryOnly) {
  const Medium& m = GetParam();
  Volume v = MakeVolume(m);
  MemoryStore store(v.disk);
  const AtariDisk before = v.disk;
  const Change file = RemoveDirectory(store, "A.DAT");
  EXPECT_EQ(file.outcome.error, Error::kNotADirectory);
  EXPECT_EQ(file.outcome.message, "/A.DAT is a file, not a directory");
  EXPECT_EQ(RemoveDirectory(store, "NONE").outcome.message, "there is no /NONE on the disk");
  if (Subdirectories(m)) {
    const Change full = RemoveDirectory(store, "SUB");
    EXPECT_EQ(full.outcome.error, Error::kNotEmpty);
    EXPECT_EQ(full.outcome.message, "/SUB holds 2 entries; delete them first");
    EXPECT_EQ(v.disk.sectors, before.sectors);
    // Read after the refusals, just before the one removal that should change it.
    const int free_before = Identify(store).free_sectors;
    const Change empty = RemoveDirectory(store, "SUB/EMPTY");
    ASSERT_TRUE(empty.outcome.ok()) << empty.outcome.message;
    // All the sectors of the directory come back: eight on MyDOS, on SpartaDOS its map and the
    // sector with its header.
    EXPECT_EQ(empty.free_sectors, free_before + empty.entry.sectors);
    EXPECT_FALSE(EntryIn(v.disk, "/SUB", "EMPTY").has_value());
    EXPECT_TRUE(Sound(v.disk));
  }
  EXPECT_EQ(FileOn(v.disk, "A.DAT"), v.a);
}

TEST_P(Entries, TheVolumeNameIsSpartaDosOnly) {
  const Medium& m = GetParam();
  Volume v = MakeVolume(m);
  const AtariDisk before = v.disk;
  MemoryStore store(v.disk);
  const Change ch = SetLabel(store, "GAMES_1");
  if (!Sparta(m)) {
    EXPECT_EQ(ch.outcome.error, Error::kNoVolumeName);
    // The message begins with the DOS's own name, which differs from row to row, so it is taken
    // from Identify.
    EXPECT_EQ(ch.outcome.message, Identify(store).fs_name +
                                      " keeps no volume name (only SpartaDOS volumes have "
                                      "one); nothing was written");
    EXPECT_EQ(v.disk.sectors, before.sectors);
    return;
  }
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  // The name and the sequence number share sector 1, so a single write carries both and no order
  // between writes is needed.
  EXPECT_EQ(ch.writes, 1);
  EXPECT_EQ(ch.entry.name, "GAMES_1");
  EXPECT_EQ(Identify(store).volume_name, "GAMES_1");
  // Eight bytes, 22 to 29: the seven characters of the name and one blank to fill the field.
  EXPECT_EQ(std::string(At(v.disk, 1).begin() + 22, At(v.disk, 1).begin() + 30), "GAMES_1 ");
  EXPECT_EQ(Sequence(v.disk), static_cast<uint8_t>(Sequence(before) + 1));
  EXPECT_EQ(Changed(before, v.disk), std::set<int>{1});
  EXPECT_TRUE(Sound(v.disk));
  // Among these are nine characters where eight are allowed, a blank inside a name, and 7Fh, which
  // is not printable.
  for (const char* bad : {"", "NINECHARS", "TWO WORD", "\x7F"}) {
    AtariDisk disk = v.disk;
    MemoryStore s(disk);
    const Change refused = SetLabel(s, bad);
    EXPECT_EQ(refused.outcome.error, Error::kBadName) << bad;
    EXPECT_EQ(refused.outcome.message,
              "bad volume name \"" + std::string(bad) + "\": 1-8 printable characters, no blank");
    EXPECT_EQ(disk.sectors, v.disk.sectors);
  }
}

// An unsound volume is refused by each before anything is written.
TEST_P(Entries, AnUnsoundVolumeIsRefused) {
  const Medium& m = GetParam();
  Volume v = MakeVolume(m);
  // A free count above the bitmap's (sector 1 on SpartaDOS, the VTOC on the others).
  Sector& count = At(v.disk, Sparta(m) ? 1 : 360);
  const int at = Sparta(m) ? 13 : 3;
  // `count` refers into v.disk, so this edits the volume itself, and `broken` has to be copied
  // afterwards. The count is raised and not lowered because Check treats a stored count below the
  // bitmap's as harmless, and the changes would then go ahead.
  Put16(count, at, Get16(count, at) + 5);
  const AtariDisk broken = v.disk;
  const std::function<Change(SectorStore&)> changes[] = {
      [](SectorStore& s) { return Rename(s, "A.DAT", "C.DAT"); },
      [](SectorStore& s) { return SetLocked(s, "A.DAT", true); },
      [](SectorStore& s) { return SetLabel(s, "NAME"); },
      [](SectorStore& s) { return RemoveDirectory(s, "SUB/EMPTY"); },
  };
  for (const auto& change : changes) {
    AtariDisk disk = broken;
    MemoryStore s(disk);
    const Change ch = change(s);
    // A kind without volume names or without SUB may refuse for that reason before the soundness
    // of the volume matters.
    if (ch.outcome.error == Error::kNoVolumeName || ch.outcome.error == Error::kNotFound) continue;
    EXPECT_EQ(ch.outcome.error, Error::kNotSound) << ch.outcome.message;
    EXPECT_EQ(disk.sectors, broken.sectors);
  }
}

INSTANTIATE_TEST_SUITE_P(KindsAndGeometries, Entries, ::testing::ValuesIn(kMedia),
                         [](const ::testing::TestParamInfo<Medium>& m) {
                           return std::string(m.param.name);
                         });

// A change of an entry cut short at each of its writes, every way a write can fail, and by a
// stop: the volume sound with nothing leaked, every other file as it was, and what the change
// is about either as it was or as the change makes it.
struct Scenario {
  // Not only a label: EntriesCutShort compares it with "rename a file" and "rmdir" to choose its
  // checks, so a new wording has to be made there as well.
  const char* name;
  bool needs_subdirectories;
  bool sparta_only;
  // The store and hooks are parameters so that the same change can run on plain memory, on a
  // failing store and under a stop.
  std::function<Change(SectorStore&, const Hooks&)> run;
  // What the change is about, as text: it compares before, after and cut short.
  std::function<std::string(AtariDisk&)> state;
};

std::string NamesAndBytes(AtariDisk& disk, const std::string& old_path,
                          const std::string& new_path) {
  bool old_there = false, new_there = false;
  const Bytes old_bytes = FileOn(disk, old_path, &old_there);
  const Bytes new_bytes = FileOn(disk, new_path, &new_there);
  MemoryStore store(disk);
  // A directory is recognized by ReadFile refusing it as one, so this text can describe a renamed
  // directory as well as a renamed file.
  const bool old_dir = ReadFile(store, old_path).outcome.error == Error::kIsADirectory;
  const bool new_dir = ReadFile(store, new_path).outcome.error == Error::kIsADirectory;
  // For A.DAT renamed to C.DAT this begins "10:700/0:" before and "01:0/700:" after. Both names
  // present at once would give "11:", which equals neither and so fails the test.
  return std::to_string(old_there || old_dir) + std::to_string(new_there || new_dir) + ":" +
         std::to_string(old_bytes.size()) + "/" + std::to_string(new_bytes.size()) + ":" +
         std::string(old_bytes.begin(), old_bytes.end()) +
         std::string(new_bytes.begin(), new_bytes.end());
}

std::vector<Scenario> Scenarios() {
  auto locked = [](std::string dir, std::string name) {
    // The strings are captured by copy because the returned function is called long after this one
    // has ended.
    return [dir, name](AtariDisk& disk) {
      const std::optional<Entry> e = EntryIn(disk, dir, name);
      // Three states, so one function serves two kinds of change: a lock goes from "-" to
      // "locked", an rmdir from "-" to "absent".
      return !e ? std::string("absent") : e->locked ? std::string("locked") : std::string("-");
    };
  };
  return {
      {"rename a file", false, false,
       [](SectorStore& s, const Hooks& h) { return Rename(s, "A.DAT", "C.DAT", h); },
       [](AtariDisk& d) { return NamesAndBytes(d, "A.DAT", "C.DAT"); }},
      {"rename a directory", true, false,
       [](SectorStore& s, const Hooks& h) { return Rename(s, "SUB", "GAMES", h); },
       [](AtariDisk& d) {
         // The file inside is part of the state, so the directory must not only carry its new name
         // but still lead to its contents.
         return NamesAndBytes(d, "SUB", "GAMES") + NamesAndBytes(d, "SUB/F.DAT", "GAMES/F.DAT");
       }},
      {"lock", false, false,
       [](SectorStore& s, const Hooks& h) { return SetLocked(s, "B.DAT", true, h); },
       locked("/", "B.DAT")},
      {"lock a directory", true, false,
       [](SectorStore& s, const Hooks& h) { return SetLocked(s, "SUB/EMPTY", true, h); },
       locked("/SUB", "EMPTY")},
      {"rmdir", true, false,
       [](SectorStore& s, const Hooks& h) { return RemoveDirectory(s, "SUB/EMPTY", h); },
       locked("/SUB", "EMPTY")},
      {"label", false, true,
       [](SectorStore& s, const Hooks& h) { return SetLabel(s, "NEWNAME", h); },
       [](AtariDisk& d) {
         MemoryStore s(d);
         return Identify(s).volume_name;
       }},
  };
}

class EntriesCutShort : public ::testing::TestWithParam<Medium> {};

TEST_P(EntriesCutShort, LeaveTheOldOrTheNew) {
  const Medium& m = GetParam();
  const Volume v = MakeVolume(m);
  for (const Scenario& sc : Scenarios()) {
    if ((sc.needs_subdirectories && !Subdirectories(m)) || (sc.sparta_only && !Sparta(m))) {
      continue;
    }
    // An uninterrupted run on a copy supplies what the interrupted ones are measured against: the
    // state before, the state after and the number of writes.
    AtariDisk clean = v.disk;
    const std::string before = sc.state(clean);
    MemoryStore clean_store(clean);
    const Change whole = sc.run(clean_store, {});
    ASSERT_TRUE(whole.outcome.ok()) << sc.name << ": " << whole.outcome.message;
    const std::string after = sc.state(clean);
    // If the two were equal, the test for "old or new" below would prove nothing.
    ASSERT_NE(before, after) << sc.name;
    ASSERT_GT(whole.writes, 0) << sc.name;
    auto others_kept = [&](AtariDisk& disk) {
      EXPECT_EQ(FileOn(disk, "B.DAT"), v.b);
      // Here A.DAT is what the change is about, so its bytes are compared through the scenario's
      // state.
      if (std::string(sc.name) != "rename a file") {
        EXPECT_EQ(FileOn(disk, "A.DAT"), v.a);
      }
    };
    ForEveryFailedWrite(v.disk, whole.writes, sc.name,
                        [&](AtariDisk& disk, SectorStore& failing, FailingStore::Mode mode) {
                          const Change ch = sc.run(failing, {});
                          EXPECT_EQ(ch.outcome.error, Error::kWriteFailed) << ch.outcome.message;
                          // An rmdir removes the entry before it frees the sectors, so a cut
                          // between the two may leave them marked used. The other changes neither
                          // allocate nor free, so no leak is tolerated for them.
                          const bool leaks = std::string(sc.name) == "rmdir";
                          EXPECT_TRUE(Sound(disk, leaks));
                          const std::string now = sc.state(disk);
                          EXPECT_TRUE(now == before || now == after) << now;
                          if (ch.outcome.done) {
                            EXPECT_EQ(now, after);
                          }
                          // A write that fails but lands anyway may already have put the new entry
                          // on the disk while the change reports it as not done, so only the other
                          // modes must show the old state.
                          if (!ch.outcome.done && mode != FailingStore::Mode::kLandsAnyway) {
                            EXPECT_EQ(now, before);
                          }
                          others_kept(disk);
                        });
    // A stop before each write: given back whole, or the change made whole.
    for (int k = 0;; ++k) {
      SCOPED_TRACE(std::string(sc.name) + ", stop before write " + std::to_string(k));
      AtariDisk disk = v.disk;
      MemoryStore memory(disk);
      int writes = 0;
      Hooks hooks;
      // Adds 1 for a write and 0 for a read.
      hooks.transfer_done = [&writes](int, bool write, int) { writes += write; };
      // Stop is asked before reads too, so with k = 0 the operation ends before its first
      // transfer, and with k = 1 at the first question after one write.
      hooks.stop = [&writes, k] { return writes >= k; };
      const Change ch = sc.run(memory, hooks);
      EXPECT_TRUE(Sound(disk));
      if (ch.outcome.error != Error::kStopped) {
        EXPECT_TRUE(ch.outcome.ok()) << ch.outcome.message;
        EXPECT_EQ(sc.state(disk), after);
        break;
      }
      EXPECT_EQ(sc.state(disk), before);
      // Stricter than the state: a SpartaDOS change may not report a stop and leave the new
      // sequence number in sector 1.
      EXPECT_EQ(disk.sectors, v.disk.sectors) << "a stop leaves the disk as it was";
      // Keeps a change that is stopped however many writes are allowed from looping for ever.
      ASSERT_LT(k, 10);
    }
    // A write-protected disk: nothing changes.
    AtariDisk disk = v.disk;
    // The very first write is refused with 03h. That status on the first write must come back as
    // kWriteProtected and not as the kWriteFailed expected above.
    FailingStore protected_disk(disk, 0, FailingStore::Mode::kKill, 0x03);
    const Change ch = sc.run(protected_disk, {});
    EXPECT_EQ(ch.outcome.error, Error::kWriteProtected) << sc.name << ": " << ch.outcome.message;
    EXPECT_EQ(disk.sectors, v.disk.sectors) << sc.name;
  }
}

INSTANTIATE_TEST_SUITE_P(KindsAndGeometries, EntriesCutShort, ::testing::ValuesIn(kMedia),
                         [](const ::testing::TestParamInfo<Medium>& m) {
                           return std::string(m.param.name);
                         });

// Where a SpartaDOS record's name runs from one directory sector into the next (the sixth
// record of a directory of 128-byte sectors: bytes 121-131), the rename writes both, in order;
// cut short between them the volume is still sound.
TEST(EntriesStraddling, ANameAcrossTwoDirectorySectorsTakesBothInOrder) {
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos, atari::kSingleDensity);
  MemoryStore store(disk);
  // Records 1-5 after the header: ATXFER-free blank volume, so F1-F5 take them.
  for (int i = 1; i <= 5; ++i) {
    // A record takes 23 bytes, so F5, the sixth counting the header, starts at byte 115. Of its 11
    // name bytes 7 lie in the first sector (121-127) and 4 in the next.
    ASSERT_TRUE(WriteFile(store, "F" + std::to_string(i), RandomBytes(50, static_cast<uint32_t>(i)))
                    .outcome.ok());
  }
  const Bytes bytes = FileOn(disk, "F5");
  const AtariDisk before = disk;
  const Change whole = Rename(store, "F5", "RENAMED");
  ASSERT_TRUE(whole.outcome.ok()) << whole.outcome.message;
  // Sector 1 with the sequence number, then the two directory sectors.
  EXPECT_EQ(whole.writes, 3);
  EXPECT_EQ(FileOn(disk, "RENAMED"), bytes);
  for (int k = 0; k < whole.writes; ++k) {
    // Each cut starts again from the volume before the rename, as an earlier cut leaves its copy
    // partly written.
    AtariDisk cut = before;
    FailingStore failing(cut, k, FailingStore::Mode::kKill);
    const Change ch = Rename(failing, "F5", "RENAMED");
    EXPECT_EQ(ch.outcome.error, Error::kWriteFailed);
    EXPECT_TRUE(Sound(cut)) << k;
    // With k = 0 or 1 no part of the name has been written. With k = 2 the first directory sector
    // is on the disk, so the change counts as done although its last write failed; the seven
    // letters of RENAMED just fill bytes 121-127.
    EXPECT_EQ(ch.outcome.done, k >= 2) << ch.outcome.message;
  }
}

}  // namespace
}  // namespace varnok::dosfs
