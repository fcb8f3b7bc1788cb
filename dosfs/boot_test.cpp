// The boot procedures on volumes in memory: what they refuse (before any write), what a volume's
// boot sectors are said to boot, the MyDOS/DOS 2 boot sectors pointed at DOS.SYS, and the one
// step the three sectors are written in. The loader itself runs in atari/boot/tests.
#include "dosfs/boot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosfs/test_volumes.h"

namespace varnok::dosfs {
namespace {

// Runs the boot procedures on volumes held in memory and looks at the raw sectors they leave. Each
// test makes a blank disk, wraps it in a store, puts files on it through that store, then writes
// boot sectors and compares bytes, messages or the whole disk. Store and disk share the same
// sectors, so a copy taken beforehand shows whether a refusal wrote anything. The game bytes are a
// small load file: after FFFFh, a segment at 3000h-3001h, then one at 2E0h-2E1h that sets the run
// address to 3000h.
const Bytes kGame = {0xFF, 0xFF, 0x00, 0x30, 0x01, 0x30, 0xA9,
                     0x00, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x30};

// A store that counts its writes, one by one and in runs.
class CountingStore : public MemoryStore {
 public:
  using MemoryStore::MemoryStore;
  int Write(int sector, const Sector& data) override {
    ++single_writes;
    return MemoryStore::Write(sector, data);
  }
  int WriteRun(int first, std::span<const Sector> data) override {
    ++runs;
    // The qualified call goes to the base class directly; an unqualified one would come back to
    // this override and recurse without end.
    return SectorStore::WriteRun(first, data);
  }
  int single_writes = 0;
  int runs = 0;
};

struct Refused {
  const char* what;
  Bytes file;  // empty: no file is written
  const char* path;
  Error error;
  // Null when the text is not compared, only the error.
  const char* message;
};

TEST(BootLoader, RefusesBeforeAnyWrite) {
  // Each file breaks one rule. The cut one declares 3000h-3010h, 17 bytes, but only 2 follow; the
  // low one puts its single byte at 800h, inside the loader's 700h-A87h.
  const std::vector<Refused> cases = {
      {"not binary",
       {'H', 'E', 'L', 'L', 'O'},
       "README.TXT",
       Error::kBadName,
       "/README.TXT is no binary load file the boot can load: it does not start with FFFFh"},
      {"cut short",
       {0xFF, 0xFF, 0x00, 0x30, 0x10, 0x30, 1, 2},
       "CUT.COM",
       Error::kBadName,
       "/CUT.COM is no binary load file the boot can load: its segment at byte 2 runs past the "
       "end of the file"},
      {"over the loader",
       {0xFF, 0xFF, 0x00, 0x08, 0x00, 0x08, 0x60},
       "LOW.COM",
       Error::kBadName,
       "/LOW.COM is no binary load file the boot can load: its segment 800h-800h loads over the "
       "boot loader (700h-A87h)"},
      {"only a header",
       {0xFF, 0xFF},
       "NONE.COM",
       Error::kBadName,
       "/NONE.COM is no binary load file the boot can load: it holds no segment"},
      {"missing", {}, "GONE.COM", Error::kNotFound, nullptr},
  };
  for (const FsKind kind : {FsKind::kMyDos, FsKind::kSpartaDos}) {
    for (const Refused& c : cases) {
      // A fresh disk for each case, so that no file of an earlier case is on it.
      AtariDisk disk = BlankDisk(kind);
      MemoryStore store(disk);
      if (!c.file.empty()) {
        ASSERT_TRUE(WriteFile(store, c.path, c.file).outcome.ok());
      }
      // Copied after the file is put there, or the sectors of that put would count as a change
      // made by the refused boot write.
      const AtariDisk before = disk;
      const BootChange change = WriteBootLoader(store, c.path);
      EXPECT_EQ(change.outcome.error, c.error) << c.what;
      if (c.message != nullptr) {
        EXPECT_EQ(change.outcome.message, c.message) << c.what;
      }
      EXPECT_EQ(disk.sectors, before.sectors) << c.what << ": the disk changed";
    }
  }
}

TEST(BootLoader, RefusesADirectory) {
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos);
  MemoryStore store(disk);
  ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  EXPECT_EQ(WriteBootLoader(store, "SUB").outcome.error, Error::kIsADirectory);
}

TEST(BootLoader, WritesTheThreeSectorsInOneRunAndKeepsTheVolumeSound) {
  for (const FsKind kind : {FsKind::kMyDos, FsKind::kAtariDos2, FsKind::kSpartaDos}) {
    AtariDisk disk = BlankDisk(kind);
    CountingStore store(disk);
    ASSERT_TRUE(WriteFile(store, "GAME.COM", kGame).outcome.ok());
    // Copied after the file write, which itself moves the SpartaDOS sequence number; the step of
    // one checked below is then the boot write's alone.
    const Sector first = At(disk, 1);
    store.single_writes = 0;
    const BootChange change = WriteBootLoader(store, "GAME.COM");
    ASSERT_TRUE(change.outcome.ok()) << change.outcome.message;
    // Runs are counted from the store's creation, so this also requires that the file write made
    // none.
    EXPECT_EQ(store.runs, 1);
    EXPECT_EQ(change.writes, 3);
    EXPECT_TRUE(Sound(disk)) << KindName(kind);
    EXPECT_EQ(Identify(store).kind, kind) << KindName(kind) << ": still known for what it is";
    if (kind == FsKind::kSpartaDos) {
      // The cast lets the number wrap from 255 to 0, as the byte on the disk does.
      EXPECT_EQ(At(disk, 1)[38], static_cast<uint8_t>(first[38] + 1)) << "the sequence number";
      for (int i = 9; i < 38; ++i) EXPECT_EQ(At(disk, 1)[i], first[i]) << "record byte " << i;
    }
  }
}

// One volume passes through all four answers in turn, so the steps depend on their order.
TEST(DescribeBoot, TellsNoneOursLostAndOther) {
  AtariDisk disk = BlankDisk(FsKind::kSpartaDos);
  MemoryStore store(disk);
  EXPECT_EQ(DescribeBoot(store).kind, BootKind::kNone) << "varnok's empty volume";
  ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  ASSERT_TRUE(WriteFile(store, "SUB/GAME.COM", kGame).outcome.ok());
  // The path is given with '>' here, yet it is reported back with '/' and from the root.
  ASSERT_TRUE(WriteBootLoader(store, "SUB>GAME.COM").outcome.ok());
  const BootInfo info = DescribeBoot(store);
  EXPECT_EQ(info.kind, BootKind::kFile);
  EXPECT_EQ(info.file, "/SUB/GAME.COM");
  ASSERT_TRUE(Delete(store, "SUB/GAME.COM").outcome.ok());
  EXPECT_EQ(DescribeBoot(store).kind, BootKind::kLost);
  // The file is still deleted at this point, so the answer shows that unknown code outweighs a
  // lost file.
  At(disk, 3)[10] ^= 0xFF;  // code of some other loader
  EXPECT_EQ(DescribeBoot(store).kind, BootKind::kOther);
}

// A bootable MyDOS disk's sectors 1-3 as MyDOS lays them out: its DOS.SYS loop's link test
// (LDA (FMSZPG),Y / AND #3) in the code.
AtariDisk BootableMyDos(FsKind kind) {
  AtariDisk disk = BlankDisk(kind);
  Sector& s = At(disk, 1);
  // Bytes 6-8 are JMP $0714. With the load address 0700h in bytes 2-3, that is offset 20, the
  // first byte after this header.
  const Bytes header = {'M', 3, 0x00, 0x07, 0x40, 0x15, 0x4C, 0x14, 0x07, 3,
                        9,   1, 0x00, 0x1C, 2,    4,    0,    0xFD, 0x00, 0x07};
  std::copy(header.begin(), header.end(), s.begin());
  const Bytes code = {0xAC, 0x12, 0x07, 0xB1, 0x43, 0x29, 0x03, 0x48};
  // From offset 40 on, the operand of AND #3 lands at byte 46, which the DOS.SYS test reads back
  // as the mask.
  std::copy(code.begin(), code.end(), s.begin() + 40);
  s[20] = 0xA0;  // its code from $0714 on, where varnok's empty volume has SEC, RTS
  s[21] = 0x00;
  return disk;
}

TEST(DosBootSectors, PointTheBootableDisksSectorsAtDosSys) {
  const AtariDisk bootable = BootableMyDos(FsKind::kMyDos);
  for (const atari::DiskGeometry g :
       {atari::kDoubleDensity, atari::kSingleDensity, atari::kEnhancedDensity}) {
    AtariDisk disk = BlankDisk(FsKind::kMyDos, g);
    MemoryStore store(disk);
    // Takes the first free sectors, 2 at 253 data bytes each or 4 at 125, so that DOS.SYS does not
    // start at sector 4. The bootable disk's header already names sector 4, and a start merely
    // copied from it would otherwise pass.
    ASSERT_TRUE(WriteFile(store, "A.DAT", Bytes(400, 7)).outcome.ok());
    ASSERT_TRUE(WriteFile(store, "DOS.SYS", Bytes(4554, 0x60)).outcome.ok());
    const CheckReport before = Check(store);
    int dos_sys_first = 0;
    // The start sector comes from the check's own walk of the volume, not from the procedure under
    // test.
    for (const CheckedFile& f : before.files)
      if (f.path == "/DOS.SYS") dos_sys_first = f.sectors.front();
    const BootChange change = WriteDosBootSectors(store, bootable);
    ASSERT_TRUE(change.outcome.ok()) << change.outcome.message;
    EXPECT_EQ(change.file, "/DOS.SYS");
    const Sector& s = At(disk, 1);
    EXPECT_EQ(s[0], 'M');
    EXPECT_EQ(s[14], g.sector_bytes == 128 ? 1 : 2) << "the DOS flag";
    EXPECT_EQ(s[15] | s[16] << 8, dos_sys_first);
    // The data bytes in a sector, 125 or 253: the last three hold the file number, link and byte
    // count.
    EXPECT_EQ(s[17], g.sector_bytes - 3);
    // Mask 03h keeps two high link bits, which reach sector 1023. Enhanced density has 1040
    // sectors, so there the whole byte must count as link.
    EXPECT_EQ(s[46], g == atari::kEnhancedDensity ? 0xFF : 0x03) << "the link test's mask";
    EXPECT_EQ(s[9], 3) << "the bootable disk's own fields";
    EXPECT_TRUE(Sound(disk));
    EXPECT_EQ(DescribeBoot(store).file, "/DOS.SYS");
  }
}

TEST(DosBootSectors, Refusals) {
  const AtariDisk bootable = BootableMyDos(FsKind::kMyDos);
  {
    AtariDisk disk = BlankDisk(FsKind::kMyDos);
    MemoryStore store(disk);
    const BootChange change = WriteDosBootSectors(store, bootable);
    EXPECT_EQ(change.outcome.message, "the volume holds no /DOS.SYS to boot");
  }
  {
    AtariDisk disk = BlankDisk(FsKind::kSpartaDos);
    MemoryStore store(disk);
    const BootChange change = WriteDosBootSectors(store, bootable);
    EXPECT_EQ(change.outcome.message,
              "--sectors-from takes a MyDOS or Atari DOS 2 volume; this is SpartaDOS 2.x/3.x: "
              "boot a binary load file");
  }
  {
    AtariDisk disk = BlankDisk(FsKind::kMyDos);
    MemoryStore store(disk);
    // With DOS.SYS present, the refusal below can only come from the boot sectors given, not from
    // a missing file.
    ASSERT_TRUE(WriteFile(store, "DOS.SYS", Bytes(100, 1)).outcome.ok());
    const AtariDisk before = disk;
    // The source is a blank volume, whose code at $0714 is just SEC, RTS and loads no DOS.
    const BootChange change = WriteDosBootSectors(store, BlankDisk(FsKind::kMyDos));
    EXPECT_EQ(change.outcome.message,
              "the boot sectors given are not those of a bootable MyDOS or DOS 2 disk");
    EXPECT_EQ(disk.sectors, before.sectors);
  }
}

}  // namespace
}  // namespace varnok::dosfs
