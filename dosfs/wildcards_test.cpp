// Wildcards as each DOS selects with them, and the batch that reads a volume once. The table
// is what the DOSes themselves listed: BW-DOS 1.30's DIR D2:PATTERN and MyDOS 4.50T's menu A
// with D2:PATTERN, over a double-density volume holding these 15 names, names at the 8+3 edges
// among them. Atari DOS 2 volumes select as MyDOS, whose DUP derives from DOS 2's.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/names.h"
#include "dosfs/test_volumes.h"

namespace varnok::dosfs {
namespace {

const std::vector<std::string> kNames = {"ATXFER.COM",   "A",        "A.DAT",        "AB.DAT",
                                         "AXB.DAT",      "ABCDEFGH", "ABCDEFGH.XYZ", "ABCDEFGH.B",
                                         "AX.B",         "B25.DAT",  "B25A.DAT",     "Z.DAT",
                                         "ZZZZZZZZ.ZZZ", "A.D",      "ABC.DA"};

struct Seen {
  const char* pattern;
  const char* bwdos;  // the names BW-DOS listed, in directory order; "" for none
  const char* mydos;  // the names MyDOS listed
};

constexpr const char* kAll =
    "ATXFER.COM A A.DAT AB.DAT AXB.DAT ABCDEFGH ABCDEFGH.XYZ ABCDEFGH.B AX.B B25.DAT B25A.DAT "
    "Z.DAT ZZZZZZZZ.ZZZ A.D ABC.DA";

const Seen kSeen[] = {
    // "*" alone: only names without an extension.
    {"*", "A ABCDEFGH", "A ABCDEFGH"},
    {"*.", "A ABCDEFGH", "A ABCDEFGH"},
    {"*.*", kAll, kAll},
    {"????????.???", kAll, kAll},
    // MyDOS goes on with the extension after a '*' in the name; BW-DOS drops what follows it.
    {"**", "A ABCDEFGH", kAll},
    {"*DAT", "A ABCDEFGH", "A.DAT AB.DAT AXB.DAT B25.DAT B25A.DAT Z.DAT"},
    {"A*B.DAT", "A.DAT AB.DAT AXB.DAT", "ABCDEFGH.B AX.B"},
    {"A*B", "A ABCDEFGH", "ABCDEFGH.B AX.B"},
    {"A*", "A ABCDEFGH", "A ABCDEFGH"},
    {"A*.*", "ATXFER.COM A A.DAT AB.DAT AXB.DAT ABCDEFGH ABCDEFGH.XYZ ABCDEFGH.B AX.B A.D ABC.DA",
     "ATXFER.COM A A.DAT AB.DAT AXB.DAT ABCDEFGH ABCDEFGH.XYZ ABCDEFGH.B AX.B A.D ABC.DA"},
    {"A*.DAT", "A.DAT AB.DAT AXB.DAT", "A.DAT AB.DAT AXB.DAT"},
    {"A*.B*", "ABCDEFGH.B AX.B", "ABCDEFGH.B AX.B"},
    {"B25*", "", ""},
    // '?' matches a blank too.
    {"A?.DAT", "A.DAT AB.DAT", "A.DAT AB.DAT"},
    {"?.DAT", "A.DAT Z.DAT", "A.DAT Z.DAT"},
    {"?", "A", "A"},
    {"*.?", "A ABCDEFGH ABCDEFGH.B AX.B A.D", "A ABCDEFGH ABCDEFGH.B AX.B A.D"},
    {"*.B", "ABCDEFGH.B AX.B", "ABCDEFGH.B AX.B"},
    {"*.D*", "A.DAT AB.DAT AXB.DAT B25.DAT B25A.DAT Z.DAT A.D ABC.DA",
     "A.DAT AB.DAT AXB.DAT B25.DAT B25A.DAT Z.DAT A.D ABC.DA"},
    {"*.DA?", "A.DAT AB.DAT AXB.DAT B25.DAT B25A.DAT Z.DAT ABC.DA",
     "A.DAT AB.DAT AXB.DAT B25.DAT B25A.DAT Z.DAT ABC.DA"},
    // A '*' in the extension: both drop what follows it.
    {"A.*Z", "A A.DAT A.D", "A A.DAT A.D"},
    {"A.D*T", "A.DAT A.D", "A.DAT A.D"},
    // At the 8-character edge: BW-DOS drops what does not fit; MyDOS runs on into the extension.
    {"ABCDEFGH*", "ABCDEFGH", "ABCDEFGH ABCDEFGH.XYZ ABCDEFGH.B"},
    {"ABCDEFGH?", "ABCDEFGH", "ABCDEFGH ABCDEFGH.B"},
    {"ABCDEFGHI?", "ABCDEFGH", ""},
    {"ABCDEFGH.*", "ABCDEFGH ABCDEFGH.XYZ ABCDEFGH.B", "ABCDEFGH ABCDEFGH.XYZ ABCDEFGH.B"},
};

AtariDisk VolumeWithNames(FsKind kind) {
  AtariDisk disk = BlankDisk(kind);
  MemoryStore store(disk);
  for (const std::string& name : kNames) {
    EXPECT_TRUE(WriteFile(store, name, Bytes{'x', '\n'}).outcome.ok()) << name;
  }
  return disk;
}

std::string Selected(AtariDisk& disk, const std::string& pattern) {
  MemoryStore store(disk);
  const Listing l = Select(store, pattern);
  EXPECT_TRUE(l.outcome.ok()) << pattern << ": " << l.outcome.message;
  std::string names;
  for (const Entry& e : l.entries) names += (names.empty() ? "" : " ") + e.name;
  return names;
}

TEST(Wildcards, SelectAsEachDosListedThem) {
  for (FsKind kind : {FsKind::kSpartaDos, FsKind::kMyDos, FsKind::kAtariDos2}) {
    AtariDisk disk = VolumeWithNames(kind);
    for (const Seen& seen : kSeen) {
      const char* expected = kind == FsKind::kSpartaDos ? seen.bwdos : seen.mydos;
      EXPECT_EQ(Selected(disk, seen.pattern), expected) << KindName(kind) << " " << seen.pattern;
    }
  }
}

TEST(Wildcards, MasksAsEachDosReadsThem) {
  struct MaskCase {
    const char* pattern;
    const char* bwdos;
    const char* mydos;
  };
  const MaskCase cases[] = {
      {"*", "????????   ", "????????   "},
      {"A*B.DAT", "A???????DAT", "A???????B  "},
      {"T**", "T???????   ", "T??????????"},
      {"ABCDEFGH*", "ABCDEFGH   ", "ABCDEFGH???"},
      {"ABCDEFGHIJK?", "ABCDEFGH   ", "ABCDEFGHIJK"},
      {"A.B*C", "A       B??", "A       B??"},
      {"A?.DA?", "A?      DA?", "A?      DA?"},
  };
  for (const MaskCase& c : cases) {
    StoredName mask;
    std::string error;
    ASSERT_TRUE(ParsePattern(c.pattern, FsKind::kSpartaDos, mask, error)) << error;
    EXPECT_EQ(std::string(mask.begin(), mask.end()), c.bwdos) << c.pattern;
    ASSERT_TRUE(ParsePattern(c.pattern, FsKind::kMyDos, mask, error)) << error;
    EXPECT_EQ(std::string(mask.begin(), mask.end()), c.mydos) << c.pattern;
  }
}

TEST(Wildcards, RefuseWhatNoNameHolds) {
  struct Refused {
    const char* pattern;
    const char* message;
  };
  const Refused cases[] = {
      {"A*.B.C", "bad Atari pattern \"A*.B.C\": a name has at most one dot"},
      {".*", "bad Atari pattern \".*\": there is no name before the dot"},
      {"A-*", "bad Atari pattern \"A-*\": '-' cannot be in a name (A-Z, 0-9, _ and @)"},
      {"a*",
       "bad Atari pattern \"a*\": 'a' is lower case; Atari names are upper case (A-Z, 0-9, "
       "_ and @)"},
  };
  AtariDisk disk = VolumeWithNames(FsKind::kMyDos);
  MemoryStore store(disk);
  for (const Refused& c : cases) {
    const Listing l = Select(store, c.pattern);
    EXPECT_EQ(l.outcome.error, Error::kBadName) << c.pattern;
    EXPECT_EQ(l.outcome.message, c.message);
  }
  const Listing deep = Select(store, "S*/A.DAT");
  EXPECT_EQ(deep.outcome.message,
            "bad Atari path \"S*/A.DAT\": wildcards stand only in its last step");
}

TEST(Wildcards, SelectInSubdirectoryAndByName) {
  for (FsKind kind : {FsKind::kSpartaDos, FsKind::kMyDos}) {
    AtariDisk disk = BlankDisk(kind);
    MemoryStore store(disk);
    ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
    for (const char* name : {"SUB/X1.DAT", "SUB/X2.DAT", "SUB/Y.DAT", "X3.DAT"}) {
      ASSERT_TRUE(WriteFile(store, name, Bytes{1}).outcome.ok());
    }
    const Listing l = Select(store, "SUB/X?.DAT");
    ASSERT_TRUE(l.outcome.ok()) << l.outcome.message;
    EXPECT_EQ(l.path, "/SUB");
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[1].name, "X2.DAT");
    // A path without wildcards selects its entry, and a directory matches as a file does.
    EXPECT_EQ(Selected(disk, "SUB/Y.DAT"), "Y.DAT");
    EXPECT_EQ(Selected(disk, "S*"), "SUB") << KindName(kind);
    EXPECT_EQ(Selected(disk, "SUB/Q*"), "");
  }
}

// A store that counts the reads of each sector.
class CountingStore : public MemoryStore {
 public:
  using MemoryStore::MemoryStore;
  int Read(int sector, Sector& out) override {
    ++reads[sector];
    return MemoryStore::Read(sector, out);
  }
  std::map<int, int> reads;
};

TEST(Batch, ReadsEachSectorOnceAndKeepsEveryChangeSound) {
  for (FsKind kind : {FsKind::kSpartaDos, FsKind::kMyDos}) {
    AtariDisk disk = BlankDisk(kind);
    {
      MemoryStore store(disk);
      ASSERT_TRUE(WriteFile(store, "OLD.DAT", Bytes(3000, 7)).outcome.ok());
    }
    CountingStore store(disk);
    Batch batch(store);
    ASSERT_TRUE(PrepareChanges(batch).ok());
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
      const Change ch = WriteIn(batch, name, Bytes(5000, name[0]));
      ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
      EXPECT_EQ(ch.free_sectors, batch.volume.free_sectors);
    }
    ASSERT_TRUE(DeleteIn(batch, "OLD.DAT").outcome.ok());
    EXPECT_EQ(ReadIn(batch, "B.DAT").bytes, Bytes(5000, 'B'));
    for (const auto& [sector, count] : store.reads) {
      EXPECT_EQ(count, 1) << KindName(kind) << " sector " << sector;
    }
    EXPECT_TRUE(Sound(disk));
    EXPECT_EQ(FileOn(disk, "C.DAT"), Bytes(5000, 'C'));
    bool found = true;
    FileOn(disk, "OLD.DAT", &found);
    EXPECT_FALSE(found);
  }
}

TEST(Batch, RehearsalRefusesBeforeAnyWrite) {
  for (FsKind kind : {FsKind::kSpartaDos, FsKind::kMyDos}) {
    AtariDisk disk = BlankDisk(kind);
    const AtariDisk before = disk;
    MemoryStore store(disk);
    Batch batch(store);
    ASSERT_TRUE(PrepareChanges(batch).ok());
    // Each fits alone; the third does not fit after the first two.
    const int64_t third = RoomInBytes(batch.volume) / 3 + 1000;
    std::vector<std::string> written;
    const Outcome refused = Rehearse(batch, [&](Batch& rehearsal) {
      for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
        const Change ch = WriteIn(rehearsal, name, Bytes(static_cast<size_t>(third), 1));
        if (!ch.outcome.ok()) return ch.outcome;
        written.push_back(name);
      }
      return Outcome{};
    });
    EXPECT_EQ(refused.error, Error::kNoRoom) << KindName(kind) << ": " << refused.message;
    EXPECT_EQ(written, (std::vector<std::string>{"A.DAT", "B.DAT"}));
    EXPECT_EQ(disk.sectors, before.sectors) << "the rehearsal wrote to the disk";
    // What the rehearsal wrote is not what the batch sees.
    EXPECT_EQ(ReadIn(batch, "A.DAT").outcome.error, Error::kNotFound);
    // A delete of a missing file is refused the same way.
    const Outcome missing =
        Rehearse(batch, [](Batch& rehearsal) { return DeleteIn(rehearsal, "NONE.DAT").outcome; });
    EXPECT_EQ(missing.error, Error::kNotFound);
  }
}

TEST(Batch, RefusesAnUnsoundVolumeOnce) {
  AtariDisk disk = BlankDisk(FsKind::kMyDos);
  {
    MemoryStore store(disk);
    ASSERT_TRUE(WriteFile(store, "A.DAT", Bytes(600, 1)).outcome.ok());
  }
  // The VTOC's free count no longer matches its bitmap.
  At(disk, 360)[3] ^= 0x01;
  MemoryStore store(disk);
  Batch batch(store);
  const Outcome o = PrepareChanges(batch);
  EXPECT_EQ(o.error, Error::kNotSound);
  EXPECT_EQ(WriteIn(batch, "B.DAT", Bytes{1}).outcome.message, o.message);
  EXPECT_EQ(DeleteIn(batch, "A.DAT").outcome.error, Error::kNotSound);
}

}  // namespace
}  // namespace varnok::dosfs
