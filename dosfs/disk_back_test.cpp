// The file systems through the BIOS disk module (the test BIOS): the same sectors as on the
// memory back, every write verified, Atari mode left off, failures and write protection as the
// BIOS reports them; and what DescribeDisk tells of each kind of disk.
#include "dosfs/disk_back.h"

#include <gtest/gtest.h>

#include "dosfs/test_volumes.h"
#include "testing/test_program.h"
#include "transfer/layout.h"

namespace varnok::dosfs {
namespace {

using disk::TestBios;
using testing_support::RandomBytes;

// The Atari's view of the test BIOS's drive A: as a memory disk.
AtariDisk DiskOf(TestBios& bios) {
  AtariDisk d;
  for (int n = 1; n <= atari::kSectors; ++n) {
    const atari::TrackSector at = atari::TrackSectorOf(n);
    At(d, n) = AtariView(bios, at.track, at.sector);
    if (n <= atari::kBootSectors) std::fill(At(d, n).begin() + 128, At(d, n).end(), 0);
  }
  return d;
}

// The same changes on both backs.
void Changes(SectorStore& store, FsKind kind) {
  ASSERT_TRUE(WriteBlankVolume(store, kind).ok());
  ASSERT_TRUE(WriteFile(store, "A.DAT", RandomBytes(5000, 1)).outcome.ok());
  ASSERT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  ASSERT_TRUE(WriteFile(store, "SUB/B.DAT", RandomBytes(40000, 2)).outcome.ok());
  WriteOptions replace;
  replace.replace = true;
  ASSERT_TRUE(WriteFile(store, "A.DAT", RandomBytes(300, 3), replace).outcome.ok());
  ASSERT_TRUE(Delete(store, "SUB/B.DAT").outcome.ok());
}

class BiosBack : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override { t_.StartAsMenuDoes(); }
  TestProgram t_;
};

TEST_P(BiosBack, WritesTheSameSectorsAsTheMemoryBackEachVerified) {
  BiosStore bios_store(t_.p);
  Changes(bios_store, GetParam());
  AtariDisk memory_disk;
  MemoryStore memory(memory_disk);
  Changes(memory, GetParam());
  AtariDisk on_disk = DiskOf(t_.bios);
  // Sectors the volumes never wrote read FFh through the test BIOS, 00h in memory.
  for (int n = 1; n <= atari::kSectors; ++n) {
    if (At(on_disk, n) != At(memory_disk, n)) {
      Sector unwritten;
      unwritten.fill(0xFF);
      EXPECT_EQ(At(on_disk, n), unwritten) << "sector " << n;
      EXPECT_EQ(At(memory_disk, n), Sector{}) << "sector " << n;
    }
  }
  EXPECT_TRUE(Sound(on_disk));
  EXPECT_EQ(FileOn(on_disk, "A.DAT"), RandomBytes(300, 3));
  // Every write is verified, and the parameter table is the system's again.
  const auto writes = t_.bios.Calls(TestBios::Op::kWrite);
  ASSERT_FALSE(writes.empty());
  for (size_t i = 0; i < t_.bios.log.size(); ++i) {
    if (t_.bios.log[i].op != TestBios::Op::kWrite) continue;
    ASSERT_LT(i + 1, t_.bios.log.size());
    EXPECT_EQ(t_.bios.log[i + 1].op, TestBios::Op::kVerify) << i;
  }
  EXPECT_EQ(t_.bios.Params(), disk::kStandardParamTable);
  EXPECT_FALSE(t_.p.AtariMode);
}

TEST_P(BiosBack, AFailedSectorWriteMidPutLeavesTheVolumeSound) {
  BiosStore store(t_.p);
  ASSERT_TRUE(WriteBlankVolume(store, GetParam()).ok());
  ASSERT_TRUE(WriteFile(store, "KEEP.DAT", RandomBytes(1000, 4)).outcome.ok());
  const AtariDisk before = DiskOf(t_.bios);
  // The put's data goes to the lowest free sectors from 9 on; fail one of them at every try.
  t_.bios.FailSector(TestBios::Op::kWrite, 0, 0, 14, disk::kCrcError);
  const Change ch = WriteFile(store, "NEW.DAT", RandomBytes(5000, 5));
  EXPECT_EQ(ch.outcome.error, Error::kWriteFailed);
  EXPECT_EQ(ch.outcome.sector, 14);
  EXPECT_EQ(ch.outcome.status, disk::kCrcError);
  EXPECT_NE(ch.outcome.message.find("sector 14: write failed, status 10h; /NEW.DAT was not "
                                    "written, and the volume is as it was"),
            std::string::npos)
      << ch.outcome.message;
  // Five tries, a reset after each, and no verify of the failed write.
  int tries = 0;
  for (const auto& c : t_.bios.Calls(TestBios::Op::kWrite)) tries += c.sector == 14;
  EXPECT_EQ(tries, 5);
  AtariDisk after = DiskOf(t_.bios);
  EXPECT_TRUE(Sound(after));
  bool found = true;
  FileOn(after, "NEW.DAT", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(FileOn(after, "KEEP.DAT"), RandomBytes(1000, 4));
  // The allocation was given back: the structures are as before.
  for (int n : {1, 4, 360}) EXPECT_EQ(At(after, n), At(before, n)) << n;
}

TEST_P(BiosBack, AWriteProtectedDiskIsRefusedUnchanged) {
  BiosStore store(t_.p);
  ASSERT_TRUE(WriteBlankVolume(store, GetParam()).ok());
  const AtariDisk before = DiskOf(t_.bios);
  t_.bios.WriteProtect(0);
  for (const Change& ch :
       {WriteFile(store, "A.DAT", RandomBytes(10, 6)), MakeDirectory(store, "D")}) {
    EXPECT_EQ(ch.outcome.error, Error::kWriteProtected) << ch.outcome.message;
    EXPECT_FALSE(ch.outcome.disk_changed);
  }
  EXPECT_EQ(DiskOf(t_.bios).sectors, before.sectors);
}

TEST_P(BiosBack, AReadThatFailsIsNamed) {
  BiosStore store(t_.p);
  ASSERT_TRUE(WriteBlankVolume(store, GetParam()).ok());
  ASSERT_TRUE(WriteFile(store, "A.DAT", RandomBytes(3000, 7)).outcome.ok());
  t_.bios.FailSector(TestBios::Op::kRead, 0, 0, 12, disk::kCrcError);
  const FileRead f = ReadFile(store, "A.DAT");
  EXPECT_EQ(f.outcome.error, Error::kBrokenFile);
  EXPECT_NE(f.outcome.message.find("sector 12 cannot be read (status 10h)"), std::string::npos)
      << f.outcome.message;
  const CheckReport r = Check(store);
  EXPECT_FALSE(r.sound());
  // A change is refused: the volume cannot be read whole.
  const Change ch = WriteFile(store, "B.DAT", RandomBytes(10, 8));
  EXPECT_EQ(ch.outcome.error, Error::kNotSound) << ch.outcome.message;
  EXPECT_FALSE(ch.outcome.disk_changed);
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, BiosBack,
                         ::testing::Values(FsKind::kMyDos, FsKind::kSpartaDos),
                         [](const ::testing::TestParamInfo<FsKind>& kind) {
                           return std::string(kind.param == FsKind::kMyDos ? "MyDos" : "Sparta");
                         });

TEST(DescribeDisk, TellsEachKindOfDisk) {
  {
    TestProgram t;
    t.StartAsMenuDoes();
    BiosStore store(t.p);
    // A fresh test disk reads FFh everywhere: one byte throughout, as after a format.
    EXPECT_EQ(DescribeDisk(store).kind, DiskKind::kBlank);
    t.bios.FailSector(TestBios::Op::kRead, 0, 0, 1, disk::kAddressMarkNotFound);
    const DiskInfo unformatted = DescribeDisk(store);
    EXPECT_EQ(unformatted.kind, DiskKind::kUnformatted);
    EXPECT_EQ(unformatted.status, disk::kAddressMarkNotFound);
    t.bios.FailSector(TestBios::Op::kRead, 0, 0, 1, disk::kTimeout);
    EXPECT_EQ(DescribeDisk(store).kind, DiskKind::kUnreadable);
  }
  for (FsKind kind : {FsKind::kMyDos, FsKind::kSpartaDos}) {
    TestProgram t;
    t.StartAsMenuDoes();
    BiosStore store(t.p);
    ASSERT_TRUE(WriteBlankVolume(store, kind).ok());
    ASSERT_TRUE(WriteFile(store, "A.DAT", RandomBytes(3000, 9)).outcome.ok());
    const DiskInfo info = DescribeDisk(store);
    EXPECT_EQ(info.kind, DiskKind::kDosVolume) << KindName(kind);
    EXPECT_EQ(info.volume.kind, kind);
    EXPECT_EQ(info.volume.free_sectors, kind == FsKind::kMyDos ? 708 - 12 : 713 - 13);
  }
  {
    // A data disk: its header sector, as the write leaves it.
    AtariDisk d;
    SectorBuffer header{};
    rt::FixedText<6> crc;
    rt::FixedText<9> count;
    crc = "38712";
    count = "123456";
    EncodeHeader(header, crc, count);
    At(d, 10) = header;
    MemoryStore store(d);
    const DiskInfo info = DescribeDisk(store);
    EXPECT_EQ(info.kind, DiskKind::kDataDisk);
    EXPECT_EQ(info.header_count, 123456);
    EXPECT_EQ(info.header_crc, 38712);
    // The fill is not looked at, as read does not look at it (IsDataDiskHeader decides).
    At(d, 10)[200] = 'Y';
    EXPECT_EQ(DescribeDisk(store).kind, DiskKind::kDataDisk);
    // A count field that holds no number is no data disk's.
    At(d, 10)[kCountField.offset] = '?';
    EXPECT_EQ(DescribeDisk(store).kind, DiskKind::kUnknown);
  }
  {
    AtariDisk d;
    for (auto& s : d.sectors) s.fill(0x09);
    At(d, 500)[7] = 1;
    MemoryStore store(d);
    EXPECT_EQ(DescribeDisk(store).kind, DiskKind::kUnknown);
    At(d, 500)[7] = 0x09;
    EXPECT_EQ(DescribeDisk(store).kind, DiskKind::kBlank);
  }
}

}  // namespace
}  // namespace varnok::dosfs
