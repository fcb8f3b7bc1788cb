// ren, rmdir, lock, unlock and label on a volume of each kind: their result lines, exit
// statuses and refusals (the same text on every kind where the rule is shared), and what dir
// shows after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "dosfs/dosfs.h"
#include "shell/commands.h"
#include "testing/command_test_support.h"
#include "testing/files.h"
#include "testing/test_bios.h"

namespace varnok {
namespace {

using disk::TestBios;

using Outcome = testing_support::CommandOutcome;

// One parameter of the suite. `name` becomes the last part of each test's name, so it must be
// unique in the table and made of letters and digits only, as GoogleTest requires.
// `subdirectories` decides whether Volume() makes SUB, so tests and cases that need SUB check it
// first.
struct Kind {
  const char* name;
  dosfs::FsKind kind;
  atari::DiskGeometry g;
  bool subdirectories;
};

// Density matters as well as the file system: the two rows on kDoubleDensity get their volume from
// the commands themselves, the other four from WriteBlankVolume.
const Kind kKinds[] = {
    {"MyDos", dosfs::FsKind::kMyDos, atari::kDoubleDensity, true},
    {"MyDosSd", dosfs::FsKind::kMyDos, atari::kSingleDensity, true},
    {"Dos2", dosfs::FsKind::kAtariDos2, atari::kSingleDensity, false},
    {"Dos25", dosfs::FsKind::kAtariDos25, atari::kEnhancedDensity, false},
    {"Sparta", dosfs::FsKind::kSpartaDos, atari::kDoubleDensity, true},
    {"SpartaHd", dosfs::FsKind::kSpartaDos, {2000, 128}, true},
};

class EntryCommands : public testing_support::CommandTest,
                      public ::testing::WithParamInterface<Kind> {
 protected:
  // Every command runs afresh on the same bios, so what one command wrote is what the next one
  // finds.
  Outcome Run(TestBios& bios, const std::vector<std::string>& args) const {
    return RunOn(bios, args, {SHIPPED_DATA_DIR});
  }
  // Drive A: holding a volume of the kind with A.DAT and B.DAT, and SUB holding EMPTY: on
  // double density the volume the shipped data files make, on the others varnok's empty one.
  TestBios Volume() {
    TestBios bios;
    // The geometry alone picks the path; the kind then picks the command or the blank volume to
    // write.
    if (GetParam().g == atari::kDoubleDensity) {
      // EXPECT and not ASSERT throughout this method, because GoogleTest's ASSERT macros return
      // without a value and so compile only in void functions. A failed step here therefore
      // doesn't stop the test.
      EXPECT_EQ(Run(bios, {"format"}).status, kExitGood);
      const bool sparta = GetParam().kind == dosfs::FsKind::kSpartaDos;
      EXPECT_EQ(Run(bios, {sparta ? "sparta" : "mydos"}).status, kExitGood);
    } else {
      dosfs::AtariDisk disk(GetParam().g);
      dosfs::MemoryStore store(disk);
      // The volume is written through the store before the disk goes into the drive, so the puts
      // below find a file system on it.
      EXPECT_TRUE(dosfs::WriteBlankVolume(store, GetParam().kind).ok());
      bios.HoldDisk(0, disk);
    }
    WriteFile("a.bin", 700);
    WriteFile("b.bin", 300);
    EXPECT_EQ(Run(bios, {"put", Path("a.bin"), "A.DAT"}).status, kExitGood);
    EXPECT_EQ(Run(bios, {"put", Path("b.bin"), "B.DAT"}).status, kExitGood);
    if (GetParam().subdirectories) {
      // SUB has to come first, as it is the parent of SUB/EMPTY. The refusal of "rmdir SUB" counts
      // on EMPTY being its one entry.
      EXPECT_EQ(Run(bios, {"mkdir", "SUB"}).status, kExitGood);
      EXPECT_EQ(Run(bios, {"mkdir", "SUB/EMPTY"}).status, kExitGood);
    }
    return bios;
  }
  // dir's line of NAME in DIR, or "" when it shows none.
  std::string DirLine(TestBios& bios, const std::string& dir, const std::string& name) const {
    const Outcome listing = Run(
        bios, dir.empty() ? std::vector<std::string>{"dir"} : std::vector<std::string>{"dir", dir});
    EXPECT_EQ(listing.status, kExitGood) << listing.err;
    for (size_t at = 0; at < listing.out.size();) {
      const size_t end = listing.out.find('\n', at);
      const std::string line = listing.out.substr(at, end - at);
      // A name starts at column 5 of dir's line. The blank after it is compared too, so that A.DAT
      // takes six characters and doesn't match a longer name that begins with it. The length test
      // comes first because substr throws when it starts past the end of the line.
      if (line.size() > 5 && line.substr(5, name.size() + 1) == name + " ") return line;
      at = end + 1;
    }
    return "";
  }
  // Whether any sector was written since the log was cleared.
  static bool Wrote(const TestBios& bios) {
    // Writes are logged under two operations, and a change may use either, so both lists must be
    // empty. Volume() writes as well, so a test clears bios.log before the command it asks about.
    return !bios.Calls(TestBios::Op::kWrite).empty() ||
           !bios.Calls(TestBios::Op::kWriteNumbered).empty();
  }
};

TEST_P(EntryCommands, RenGivesTheNewNameAndTheFileKeepsItsBytes) {
  TestBios bios = Volume();
  // Lower case goes in and upper case comes out, since RunRen passes both operands through
  // AtariPath.
  const Outcome ren = Run(bios, {"--quiet", "ren", "a.dat", "c.dat"});
  ASSERT_EQ(ren.status, kExitGood) << ren.err;
  EXPECT_EQ(ren.out, "name C.DAT\n");
  EXPECT_EQ(ren.err, "");
  EXPECT_EQ(DirLine(bios, "", "A.DAT"), "");
  EXPECT_NE(DirLine(bios, "", "C.DAT"), "");
  ASSERT_EQ(Run(bios, {"get", "C.DAT", Path("back.bin")}).status, kExitGood);
  EXPECT_EQ(testing_support::ReadFile(Path("back.bin")), testing_support::ReadFile(Path("a.bin")));
  EXPECT_EQ(Run(bios, {"check"}).status, kExitGood);
  // A drive before either is the drive in use, as in the DOS's own RENAME D1:C.DAT D1:D.DAT.
  const Outcome drive = Run(bios, {"--quiet", "ren", "D1:C.DAT", "D1:D.DAT"});
  EXPECT_EQ(drive.out, "name D.DAT\n") << drive.err;
  if (GetParam().subdirectories) {
    // A directory is renamed like a file, and EMPTY must still be listed under the new name.
    const Outcome dir = Run(bios, {"--quiet", "ren", "SUB", "GAMES"});
    ASSERT_EQ(dir.status, kExitGood) << dir.err;
    EXPECT_EQ(dir.out, "name GAMES\n");
    EXPECT_EQ(DirLine(bios, "GAMES", "EMPTY").substr(0, 4), "dir ");
  }
}

// Each refusal: exit 1, one line the same on every kind, the disk as it was.
TEST_P(EntryCommands, RefusalsAreTheSameOnEveryKindAndWriteNothing) {
  TestBios bios = Volume();
  struct Case {
    std::vector<std::string> args;
    const char* message;
    // True only where the message depends on SUB being there. The rename to SUB/C.DAT runs on
    // every kind, since it is refused for naming another directory whether or not SUB exists.
    bool needs_subdirectories;
  };
  const std::vector<Case> cases = {
      {{"ren", "A.DAT", "B.DAT"}, "/B.DAT is already on the disk", false},
      {{"ren", "NONE.DAT", "C.DAT"}, "there is no /NONE.DAT on the disk", false},
      {{"ren", "A.DAT", "ABCDEFGHI.DAT"},
       "bad Atari name \"ABCDEFGHI.DAT\": the name before the dot has 9 characters; at most 8",
       false},
      {{"ren", "A.DAT", "SUB/C.DAT"},
       "/SUB/C.DAT is not in /, where /A.DAT is: a rename gives a new name in the same directory",
       false},
      {{"rmdir", "A.DAT"}, "/A.DAT is a file, not a directory", false},
      {{"rmdir", "NONE"}, "there is no /NONE on the disk", false},
      {{"rmdir", "SUB"}, "/SUB holds 1 entry; delete it first", true},
      {{"lock", "NONE.DAT"}, "there is no /NONE.DAT on the disk", false},
      {{"unlock", "NONE.DAT"}, "there is no /NONE.DAT on the disk", false},
      {{"label", "NINECHARS"}, nullptr, false},
  };
  // All cases share one volume, so each relies on the refusals before it having left A.DAT, B.DAT
  // and SUB in place.
  for (const Case& c : cases) {
    if (c.needs_subdirectories && !GetParam().subdirectories) continue;
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    bios.log.clear();
    const Outcome refused = Run(bios, c.args);
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_EQ(refused.out, "");
    // The label case has no shared text: SpartaDOS refuses the nine characters of NINECHARS, the
    // other kinds refuse any label. Status, empty output and the absence of writes are still
    // checked.
    if (c.message != nullptr) {
      EXPECT_EQ(refused.err, "varnok: " + std::string(c.message) + "\n");
    }
    EXPECT_FALSE(Wrote(bios));
  }
}

TEST_P(EntryCommands, LockAndUnlockShowInDirAndGuardTheFile) {
  TestBios bios = Volume();
  const Outcome lock = Run(bios, {"--quiet", "lock", "A.DAT"});
  ASSERT_EQ(lock.status, kExitGood) << lock.err;
  EXPECT_EQ(lock.out, "flags locked\n");
  EXPECT_TRUE(DirLine(bios, "", "A.DAT").ends_with(" locked")) << DirLine(bios, "", "A.DAT");
  // Locking twice is no failure: the change comes back with no writes, so RunLockChange adds a
  // message on the error output and still prints the flags.
  const Outcome again = Run(bios, {"--quiet", "lock", "A.DAT"});
  EXPECT_EQ(again.status, kExitGood);
  EXPECT_EQ(again.out, "flags locked\n");
  EXPECT_EQ(again.err, "varnok: A.DAT is locked already: nothing was written\n");
  const bool sparta = GetParam().kind == dosfs::FsKind::kSpartaDos;
  const std::string locked = sparta ? "/A.DAT is protected" : "/A.DAT is locked";
  EXPECT_EQ(Run(bios, {"del", "A.DAT"}).err, "varnok: " + locked + "\n");
  // MyDOS's and DOS 2's rename refuses a locked file; SpartaDOS renames it, still protected.
  const Outcome ren = Run(bios, {"--quiet", "ren", "A.DAT", "C.DAT"});
  if (sparta) {
    EXPECT_EQ(ren.status, kExitGood) << ren.err;
    EXPECT_TRUE(DirLine(bios, "", "C.DAT").ends_with(" locked"));
    // The old name is put back, still locked, so that the unlock below finds A.DAT on every kind.
    ASSERT_EQ(Run(bios, {"--quiet", "ren", "C.DAT", "A.DAT"}).status, kExitGood);
  } else {
    EXPECT_EQ(ren.status, kExitFailed);
    EXPECT_EQ(ren.err, "varnok: /A.DAT is locked\n");
  }
  const Outcome unlock = Run(bios, {"--quiet", "unlock", "A.DAT"});
  ASSERT_EQ(unlock.status, kExitGood) << unlock.err;
  EXPECT_EQ(unlock.out, "flags -\n");
  EXPECT_TRUE(DirLine(bios, "", "A.DAT").ends_with(" -"));
  // Deleting the file shows that unlock lifted the guard itself and not only the flag dir prints.
  EXPECT_EQ(Run(bios, {"--quiet", "del", "A.DAT"}).status, kExitGood);
}

TEST_P(EntryCommands, RmdirDeletesAnEmptyDirectoryAsDelDoes) {
  if (!GetParam().subdirectories) GTEST_SKIP() << "no subdirectories";
  TestBios bios = Volume();
  const Outcome rmdir = Run(bios, {"--quiet", "rmdir", "SUB/EMPTY"});
  ASSERT_EQ(rmdir.status, kExitGood) << rmdir.err;
  // The count follows the file system and not the density: both SpartaDOS rows expect 2, both
  // MyDOS rows 8.
  const std::string sectors = GetParam().kind == dosfs::FsKind::kSpartaDos ? "2" : "8";
  EXPECT_EQ(rmdir.out.substr(0, rmdir.out.find('\n') + 1), "sectors " + sectors + "\n");
  // The free line must come straight after the first one: "sectors 8" and its newline take ten
  // characters, so "free " has to start at 10. The number of free sectors isn't checked.
  EXPECT_EQ(rmdir.out.rfind("free ", std::string::npos), rmdir.out.find('\n') + 1);
  EXPECT_EQ(DirLine(bios, "SUB", "EMPTY"), "");
  // del keeps taking an empty directory.
  EXPECT_EQ(Run(bios, {"--quiet", "del", "SUB"}).status, kExitGood);
  EXPECT_EQ(DirLine(bios, "", "SUB"), "");
}

TEST_P(EntryCommands, LabelIsSpartaDosOnly) {
  TestBios bios = Volume();
  bios.log.clear();
  const Outcome label = Run(bios, {"--quiet", "label", "games"});
  if (GetParam().kind != dosfs::FsKind::kSpartaDos) {
    EXPECT_EQ(label.status, kExitFailed);
    // Only the end is compared, because the start of the message differs between kinds.
    EXPECT_TRUE(label.err.ends_with(
        " keeps no volume name (only SpartaDOS volumes have one); nothing was written\n"))
        << label.err;
    EXPECT_FALSE(Wrote(bios));
    return;
  }
  ASSERT_EQ(label.status, kExitGood) << label.err;
  EXPECT_EQ(label.out, "volume GAMES\n");
  const Outcome dir = Run(bios, {"dir"});
  // The newlines on both sides make this a match of a whole line.
  EXPECT_NE(dir.out.find("\nvolume GAMES\n"), std::string::npos) << dir.out;
  // This name breaks both rules at once, with nine characters and a blank, and the message quotes
  // it in upper case because RunLabel converts it first.
  const Outcome bad = Run(bios, {"label", "two words"});
  EXPECT_EQ(bad.status, kExitFailed);
  EXPECT_EQ(bad.err, "varnok: bad volume name \"TWO WORDS\": 1-8 printable characters, no blank\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EntryCommands, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& k) {
                           // Gives names that end in /MyDos or /SpartaHd where GoogleTest would
                           // otherwise use the row's index.
                           return std::string(k.param.name);
                         });

class EntryCommandUsage : public testing_support::CommandTest {};

// No volume is set up, as usage errors must come before the drive is used. The last case has the
// right number of operands and is refused for its option.
TEST_F(EntryCommandUsage, WrongOperandsExitTwoBeforeAnySectorIsTouched) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ren"},
           {"ren", "A"},
           {"ren", "A", "B", "C"},
           {"rmdir"},
           {"lock"},
           {"unlock", "A", "B"},
           {"label"},
           {"label", "A", "--replace"},
       }) {
    SCOPED_TRACE(args[0]);
    TestBios bios;
    const Outcome outcome = RunOn(bios, args, {});
    EXPECT_EQ(outcome.status, kExitUsage);
    // rfind from position 0 tests for a prefix. Usage errors name the command after "varnok",
    // while failures of a command that ran begin with "varnok: ".
    EXPECT_EQ(outcome.err.rfind("varnok " + args[0] + ": ", 0), 0u) << outcome.err;
    // The whole log must be empty, so not even a read was made.
    EXPECT_TRUE(bios.log.empty());
  }
}

}  // namespace
}  // namespace varnok
