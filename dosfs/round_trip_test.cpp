// PC bytes into a file of each file system and back, at every size that matters: the chain
// and map boundaries, 100 kB, the largest file that fits and one byte more.
#include <gtest/gtest.h>

#include "dosfs/mydos_layout.h"
#include "dosfs/sparta_layout.h"
#include "dosfs/test_volumes.h"
#include "testing/seed.h"

namespace varnok::dosfs {
namespace {

using testing_support::HowToRepeat;
using testing_support::RandomBytes;
using testing_support::TestSeed;

// 720 sectors less 1-3 and 360-368, which are 12; it must agree with mydos::kMyDosTotal.
constexpr int kMyDosBlankFree = 708;
constexpr int kSpartaBlankFree = 713;  // 7-719: sector 720 stays used

// Sectors a file of `n` bytes takes.
int MyDosSectors(size_t n) { return std::max<int>(1, static_cast<int>((n + 252) / 253)); }
// Data sectors of 256 bytes plus maps of 126 entries. 32256 bytes are 126 data sectors, which fill
// the first map and so bring a second: 128 in all. An empty file still takes one map, so the
// result is 1 for 0 bytes.
int SpartaSectors(size_t n) {
  const int data = static_cast<int>((n + 255) / 256);
  return data + data / 126 + 1;  // a new map as each fills, as BW-DOS makes them
}
int SectorsFor(FsKind kind, size_t n) {
  return kind == FsKind::kMyDos ? MyDosSectors(n) : SpartaSectors(n);
}
int BlankFree(FsKind kind) { return kind == FsKind::kMyDos ? kMyDosBlankFree : kSpartaBlankFree; }

// The largest file a blank volume takes: MyDOS 708 sectors of 253 bytes; SpartaDOS 707 data
// sectors and their 6 maps.
constexpr size_t kMyDosLargest = 708 * 253;
// 707 data sectors take 707 / 126 + 1 = 6 maps, together the 713 free ones; one data sector more
// would need 714.
constexpr size_t kSpartaLargest = 707 * 256;

struct SizeCase {
  FsKind kind;
  size_t bytes;
};

std::vector<SizeCase> SizeCases() {
  std::vector<SizeCase> cases;
  // Both file systems get each of these, so the step from one data sector to two is met at 253/254
  // on MyDOS and at 256/257 on SpartaDOS.
  const size_t common[] = {0, 1, 252, 253, 254, 255, 256, 257, 100 * 1024};
  // 506 bytes fill two sectors exactly and 507 need a third; the last size fills all 708.
  const size_t mydos[] = {505, 506, 507, 253 * 126, kMyDosLargest};
  // One byte less than a full map, a full map and one byte more take 128, 128 and 129 sectors; a
  // second full map takes 255, and one byte more 256.
  const size_t sparta[] = {126 * 256 - 1, 126 * 256,     126 * 256 + 1,
                           252 * 256,     252 * 256 + 1, kSpartaLargest};
  for (size_t n : common) {
    cases.push_back({FsKind::kMyDos, n});
    cases.push_back({FsKind::kSpartaDos, n});
  }
  for (size_t n : mydos) cases.push_back({FsKind::kMyDos, n});
  for (size_t n : sparta) cases.push_back({FsKind::kSpartaDos, n});
  return cases;
}

class RoundTrip : public ::testing::TestWithParam<SizeCase> {};

// The expected sector count comes from the arithmetic above, not from the code under test, and is
// then compared with the change, the listing, the check and the free counts.
TEST_P(RoundTrip, FileReadsBackWholeAndTheVolumeStaysSound) {
  const SizeCase& c = GetParam();
  const uint64_t seed = TestSeed();
  SCOPED_TRACE(std::string(KindName(c.kind)) + ", " + std::to_string(c.bytes) + " bytes, " +
               HowToRepeat(seed));
  const Bytes bytes = RandomBytes(c.bytes, static_cast<uint32_t>(seed));
  AtariDisk disk = BlankDisk(c.kind);
  MemoryStore store(disk);
  const Change ch = WriteFile(store, "TEST.BIN", bytes);
  ASSERT_TRUE(ch.outcome.ok()) << ch.outcome.message;
  EXPECT_TRUE(ch.outcome.done);
  const int sectors = SectorsFor(c.kind, c.bytes);
  // The file alone may account for the sectors lost: its directory entry must fit in what the
  // blank volume already has.
  EXPECT_EQ(ch.free_sectors, BlankFree(c.kind) - sectors);
  EXPECT_EQ(ch.entry.sectors, sectors);

  EXPECT_EQ(FileOn(disk, "TEST.BIN"), bytes);
  const Listing l = List(store, "/");
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].name, "TEST.BIN");
  EXPECT_EQ(l.entries[0].bytes, static_cast<int64_t>(c.bytes));
  EXPECT_EQ(l.entries[0].sectors, sectors);
  const CheckReport r = Check(store);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  // Leaked sectors are reported as a note and not as a problem, so sound() alone would let them
  // pass.
  EXPECT_TRUE(r.notes.empty()) << Lines(r.notes);
  EXPECT_EQ(Identify(store).free_sectors, BlankFree(c.kind) - sectors);
  EXPECT_EQ(Identify(store).stored_free, BlankFree(c.kind) - sectors);

  if (c.kind == FsKind::kMyDos) {
    // Flag 42h, the lowest free sectors from 4, each carrying file number 0.
    EXPECT_EQ(At(disk, mydos::kMainDirectory)[mydos::kFlags], mydos::kClosedFile);
    // Asserted, not just expected, because the next line indexes the second record.
    ASSERT_EQ(r.files.size(), 2u);
    const std::vector<int>& held = r.files[1].sectors;
    EXPECT_EQ(held.front(), 4);
    // The shift drops bits 8-9 of the next sector's number: a link to sector 300 has 01h here, and
    // 01h >> 2 is 0.
    for (int n : held) EXPECT_EQ(At(disk, n)[mydos::kLinkHigh] >> 2, 0) << n;
  } else {
    // The volume sequence number one up, sector 720 still used.
    EXPECT_EQ(At(disk, 1)[sparta::kSequence], 1);
    // Sector 720 is byte 720 / 8 = 90 of the bitmap, mask 80h; a clear bit means used.
    EXPECT_EQ(At(disk, 4)[90] & 0x80, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, RoundTrip, ::testing::ValuesIn(SizeCases()));

// The sizes need 709 sectors of 708 and 714 of 713. The refusal has to come before the first
// write, so the sectors are compared with a copy taken beforehand and the write count must be 0.
TEST(RoundTripLimits, OneByteMoreThanFitsIsRefusedAndTheDiskStaysAsItWas) {
  for (const SizeCase c : {SizeCase{FsKind::kMyDos, kMyDosLargest + 1},
                           SizeCase{FsKind::kSpartaDos, kSpartaLargest + 1}}) {
    AtariDisk disk = BlankDisk(c.kind);
    const AtariDisk before = disk;
    MemoryStore store(disk);
    const Change ch = WriteFile(store, "TEST.BIN", Bytes(c.bytes, 0x5A));
    EXPECT_EQ(ch.outcome.error, Error::kNoRoom) << KindName(c.kind);
    EXPECT_FALSE(ch.outcome.disk_changed);
    EXPECT_NE(ch.outcome.message.find("needs " + std::to_string(SectorsFor(c.kind, c.bytes)) +
                                      " sectors, and the disk has " +
                                      std::to_string(BlankFree(c.kind)) + " free"),
              std::string::npos)
        << ch.outcome.message;
    EXPECT_EQ(disk.sectors, before.sectors) << KindName(c.kind);
    EXPECT_EQ(ch.writes, 0);
  }
}

// The bound a reader of endless input stops at: never below what fits (exactly what fits on
// MyDOS), and a file of one byte more never fits, on a blank volume and on one that holds a file.
TEST(RoundTripLimits, RoomInBytesIsNeverShortOfWhatFits) {
  for (FsKind kind : {FsKind::kMyDos, FsKind::kSpartaDos}) {
    const int64_t per_sector = kind == FsKind::kMyDos ? 253 : 256;
    for (bool with_file : {false, true}) {
      SCOPED_TRACE(std::string(KindName(kind)) + (with_file ? " holding a file" : " blank"));
      AtariDisk disk = BlankDisk(kind);
      MemoryStore store(disk);
      if (with_file) {
        ASSERT_TRUE(WriteFile(store, "HALF.BIN", Bytes(60000, 3)).outcome.ok());
      }
      const Identity volume = Identify(store);
      if (!with_file) {
        EXPECT_EQ(volume.free_sectors, BlankFree(kind));
      }
      const int64_t room = RoomInBytes(volume);
      EXPECT_EQ(room, volume.free_sectors * per_sector);
      AtariDisk copy = disk;
      MemoryStore copy_store(copy);
      EXPECT_EQ(
          WriteFile(copy_store, "MORE.BIN", Bytes(static_cast<size_t>(room) + 1, 1)).outcome.error,
          Error::kNoRoom);
      if (kind == FsKind::kMyDos) {
        EXPECT_TRUE(WriteFile(store, "ALL.BIN", Bytes(static_cast<size_t>(room), 2)).outcome.ok());
      }
    }
  }
}

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// PC text to ATASCII: what put --text stores, and which bytes it says will not come back.
TEST(RoundTripText, TextBecomesAtascii) {
  struct TextCase {
    std::string_view pc, atascii;
    int64_t ends_of_line_kept = 0, tabs_kept = 0;
  };
  const TextCase cases[] = {
      {"", ""},
      {"X\nY\n", "X\x9BY\x9B"},
      {"X\r\nY\r\n", "X\x9BY\x9B"},  // a Windows file: the CR before LF goes
      {"X\rY\r", "X\rY\r"},          // a lone CR stays, at the end too
      {"X\r\r\n", "X\r\x9B"},        // only the CR just before LF goes
      {"\n\r\n\n", "\x9B\x9B\x9B"},
      {"X\n\rY", "X\x9B\rY"},                // LF CR is no line end of its own
      {"X\tY\t", "X\x7FY\x7F"},              // TAB to the ATASCII tab
      {"\xC4\x9B\n", "\xC4\x9B\x9B", 1, 0},  // UTF-8 'ě' holds 9Bh already
      {"DEL\x7F\t", "DEL\x7F\x7F", 0, 1},    // and 7Fh comes back as TAB
      {"\x9B\x9B\x7F", "\x9B\x9B\x7F", 2, 1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.pc)));
    const AtasciiText got = AtasciiFromText(BytesOf(c.pc));
    EXPECT_EQ(got.bytes, BytesOf(c.atascii));
    EXPECT_EQ(got.ends_of_line_kept, c.ends_of_line_kept);
    EXPECT_EQ(got.tabs_kept, c.tabs_kept);
  }
}

// ATASCII to PC text: what get --text gives.
TEST(RoundTripText, AtasciiBecomesText) {
  struct TextCase {
    std::string_view atascii, pc;
  };
  const TextCase cases[] = {
      {"", ""},
      {"X\x9BY\x9B", "X\nY\n"},    // the ATASCII end of line to LF
      {"X\x7FY", "X\tY"},          // the ATASCII tab to TAB
      {"X\rY\r\x9B", "X\rY\r\n"},  // a CR on the Atari stays a CR
      {"\n\t", "\n\t"},            // LF and TAB stored on the Atari pass through
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(TextFromAtascii(BytesOf(c.atascii)), BytesOf(c.pc))
        << ::testing::PrintToString(std::string(c.atascii));
  }
}

TEST(RoundTripText, EveryOtherBytePassesBothWays) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // 0Dh is followed by 0Eh here, so no CR goes.
  const AtasciiText to = AtasciiFromText(all);
  const Bytes back = TextFromAtascii(all);
  ASSERT_EQ(to.bytes.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(to.bytes[i], i == 0x0A ? 0x9B : i == 0x09 ? 0x7F : i) << i;
    EXPECT_EQ(back[i], i == 0x9B ? 0x0A : i == 0x7F ? 0x09 : i) << i;
  }
  EXPECT_EQ(to.ends_of_line_kept, 1);
  EXPECT_EQ(to.tabs_kept, 1);
}

TEST(RoundTripText, AWindowsTextComesBackWithUnixLineEnds) {
  const Bytes pc = BytesOf("FIRST LINE\r\n\tsecond\r\n\r\nlast, no end");
  for (FsKind kind : {FsKind::kMyDos, FsKind::kSpartaDos}) {
    AtariDisk disk = BlankDisk(kind);
    MemoryStore store(disk);
    ASSERT_TRUE(WriteFile(store, "TEXT.TXT", AtasciiFromText(pc).bytes).outcome.ok());
    EXPECT_EQ(TextFromAtascii(FileOn(disk, "TEXT.TXT")),
              BytesOf("FIRST LINE\n\tsecond\n\nlast, no end"))
        << KindName(kind);
  }
}

}  // namespace
}  // namespace varnok::dosfs
