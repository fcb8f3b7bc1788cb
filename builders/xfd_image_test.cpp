/*
 * Runs MakeXfdImage against a TestBios disk whose sectors hold known patterns, with the typed
 * answers scripted in advance. SetUp fills the disk, Run queues the file name and the keys and
 * then makes the image, and the tests judge the file written, the logged BIOS calls and the
 * screen. The operation returns only after its last key, so input has to be queued before the
 * call. It also clears the screen on its way out, so the summary is checked on a copy taken while
 * the console was being polled. The closing test leaves the menu operation aside and compares ATR
 * headers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/image_medium.h"
#include "builders/builders.h"
#include "dosfs/dosfs.h"
#include "runtime/file_channel.h"
#include "runtime/print.h"
#include "runtime/screen.h"
#include "testing/test_files.h"

namespace varnok {
namespace {

using disk::TestBios;

// Atari sector n (1-720) of the test disk: its number in the first two bytes, then a pattern.
SectorBuffer SectorContents(int n) {
  SectorBuffer view{};
  // The pattern below repeats every 256 sectors, since n * 7 wraps in a byte, so the number is
  // what tells such sectors apart: sector 1 starts 01 00 and sector 257 starts 01 01.
  view[0] = static_cast<uint8_t>(n);
  view[1] = static_cast<uint8_t>(n >> 8);
  for (int i = 2; i < 256; ++i) view[i] = static_cast<uint8_t>(n * 7 + i);
  return view;
}

// A range past the end gives an empty vector, so a file that is too short fails its comparison
// instead of being read out of bounds.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t n) {
  if (at + n > bytes.size()) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

std::vector<uint8_t> Bytes(const SectorBuffer& buffer, std::size_t n = 256) {
  return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Disk and console for one or more image runs. A test that replaces on_poll has to go on filling
// at_key_wait_ itself, or the row checks look at a stale screen.
class XfdImageTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    StoreEverySector(t.bios, SectorContents);
    // The screen as it stands while the operation waits for its last key (it clears it after).
    t.console.on_poll = [this] { at_key_wait_ = t.rt.screen; };
  }
  // Types the file name, optionally presses ESC after `esc_after` sector polls, then a key.
  void Run(const std::string& name, int esc_after = -1) {
    // The copy loop polls for a key before each sector, and the second argument of AddKey is how
    // many polls pass before the key shows up. With esc_after 9, nine polls find nothing and the
    // tenth finds ESC, so nine sectors are copied. Without ESC the final key is held back for all
    // 720 sector polls; one of them would swallow it otherwise and the wait at the end would find
    // nothing.
    t.console.AddLine(name);
    if (esc_after >= 0) t.console.AddKey(rt::kEscKey, esc_after);
    t.console.AddKey("k", esc_after >= 0 ? 0 : atari::kSectors);
    MakeXfdImage(t.p);
  }
  std::string RowAtKeyWait(int row) const { return rt::RowText(at_key_wait_, row); }
  // Matches a whole row, not a part of one, for lines whose row depends on what was printed before
  // them.
  bool AtKeyWaitHas(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (RowAtKeyWait(row) == text) return true;
    }
    return false;
  }

  // Overwritten at every poll, so after a run it holds the last one, the wait for the closing key.
  rt::Screen at_key_wait_;
};

TEST_F(XfdImageTest, AFullRunWritesTheSectorsInLogicalOrder) {
  Run("disk.xfd");
  const auto image = ReadFile(Here("disk.xfd"));
  // 3 boot sectors of 128 bytes and 717 sectors of 256: 384 + 183552 = 183936.
  ASSERT_EQ(image.size(), 183936u);
  // Atari sectors 1 to 3: their first 128 bytes only.
  EXPECT_EQ(Slice(image, 0, 128), Bytes(SectorContents(1), 128));
  EXPECT_EQ(Slice(image, 128, 128), Bytes(SectorContents(2), 128));
  EXPECT_EQ(Slice(image, 256, 128), Bytes(SectorContents(3), 128));
  EXPECT_EQ(Slice(image, 384, 256), Bytes(SectorContents(4)));
  for (int n = 4; n <= 720; ++n) {
    // Sector 4 starts at 384, after the three short ones, and sector 720 at 384 + 716 * 256 =
    // 183680.
    ASSERT_EQ(Slice(image, 384 + (n - 4) * 256, 256), Bytes(SectorContents(n))) << "sector " << n;
  }
  EXPECT_EQ(Slice(image, 183680, 256), Bytes(SectorContents(720)));

  const auto reads = t.bios.Calls(TestBios::Op::kRead);
  ASSERT_EQ(reads.size(), 720u);
  for (int i = 0; i < 720; ++i) {
    // Logical order is 18 sectors to a track, counted from 1: read 92, the 93rd, is cylinder 5
    // sector 3.
    ASSERT_EQ(reads[i].cylinder, i / 18);
    ASSERT_EQ(reads[i].sector, i % 18 + 1);
  }

  EXPECT_EQ(RowAtKeyWait(1), "Input filespec of output file, will erase if already present.");
  EXPECT_EQ(RowAtKeyWait(2), "<ESC> to abort during this process.");
  EXPECT_EQ(RowAtKeyWait(3), "? disk.xfd");
  // This figure counts 720 whole sectors of 256 bytes. It is 384 more than the file holds, because
  // the second halves of sectors 1-3 are not stored.
  EXPECT_EQ(RowAtKeyWait(5), std::string(9, ' ') + " # of bytes =  184320");
  EXPECT_EQ(RowAtKeyWait(6), std::string(9, ' ') + "Read to track 39 sector # 18");
  EXPECT_EQ(RowAtKeyWait(10), std::string(9, ' ') + "Track =  39 " + std::string(7, ' ') +
                                  "Sector =  18  Error code  0");
  EXPECT_EQ(RowAtKeyWait(11), "There were  0  errors.");
  EXPECT_EQ(RowAtKeyWait(12), "byte count is  183936  and should be 183936");
  EXPECT_EQ(RowAtKeyWait(13), "Hit a key to continue.");
  // After the key: the mode off again and the screen cleared.
  EXPECT_FALSE(t.p.AtariMode);
  EXPECT_EQ(t.Row(13), "");
  EXPECT_TRUE(t.console.Empty());
  EXPECT_EQ(t.rt.file1.mode, rt::FileChannel::Mode::kClosed);
}

// Each logged call carries the disk parameters in force, and size code 1 stands for 256-byte
// sectors. Between two reads some call with another code must appear, which shows that the mode
// was switched off in between; leaving it on for the whole copy would fail at the second read.
TEST_F(XfdImageTest, AtariModeIsOnOnlyAroundEachRead) {
  Run("disk.xfd");
  bool off_since = true;
  int reads = 0;
  for (const auto& call : t.bios.log) {
    if (call.op == TestBios::Op::kRead) {
      ASSERT_TRUE(off_since) << "mode not switched off after read " << reads;
      ASSERT_EQ(call.params[disk::kSectorSizeCode], 1);
      off_since = false;
      ++reads;
    } else if (call.params[disk::kSectorSizeCode] != 1) {
      off_since = true;
    }
  }
  EXPECT_EQ(reads, 720);
}

TEST_F(XfdImageTest, ABadSectorStillTakesItsPlace) {
  // Track 5 sector 3 is Atari sector 5 * 18 + 3 = 93.
  t.bios.FailSector(TestBios::Op::kRead, 0, 5, 3, disk::kCrcError);
  // The error line as it stands once the bad sector is done (the summary later covers row 12).
  rt::Screen after_bad_sector;
  // Takes the place of the handler from SetUp, so it keeps at_key_wait_ up to date as well. The
  // condition holds from the poll after the bad sector until sector 94 is read, which is when the
  // error line can be seen.
  t.console.on_poll = [&] {
    at_key_wait_ = t.rt.screen;
    const auto reads = t.bios.Calls(TestBios::Op::kRead);
    if (!reads.empty() && reads.back().cylinder == 5 && reads.back().sector == 3) {
      after_bad_sector = t.rt.screen;
    }
  };
  Run("bad.xfd");
  const auto image = ReadFile(Here("bad.xfd"));
  ASSERT_EQ(image.size(), 183936u);
  // Atari sector 93 at 23168 holds what the failed read left in the buffer: the previous
  // sector, complemented once more by the read routine.
  SectorBuffer left = SectorContents(92);
  for (auto& byte : left) byte = static_cast<uint8_t>(~byte);
  EXPECT_EQ(Slice(image, 23168, 256), Bytes(left));
  EXPECT_EQ(Slice(image, 23168 - 256, 256), Bytes(SectorContents(92)));
  EXPECT_EQ(Slice(image, 23168 + 256, 256), Bytes(SectorContents(94)));
  EXPECT_EQ(Slice(image, 183680, 256), Bytes(SectorContents(720)));
  EXPECT_EQ(
      rt::RowText(after_bad_sector, 10),
      std::string(9, ' ') + "Track =  5 " + std::string(8, ' ') + "Sector =  3  Error code  16");
  EXPECT_EQ(rt::RowText(after_bad_sector, 11), "");
  EXPECT_EQ(rt::RowText(after_bad_sector, 12), "# errors =  1  Last error code =  16");
  EXPECT_TRUE(AtKeyWaitHas("There were  1  errors."));
  EXPECT_TRUE(AtKeyWaitHas("byte count is  183936  and should be 183936"));
  EXPECT_EQ(t.p.ErrorCount, 1);
}

TEST_F(XfdImageTest, EscBeforeTrack0Sector10KeepsNineSectors) {
  Run("part.xfd", 9);
  // 3 * 128 + 6 * 256 = 1920.
  EXPECT_EQ(ReadFile(Here("part.xfd")).size(), 1920u);
  EXPECT_EQ(t.bios.Calls(TestBios::Op::kRead).size(), 9u);
  EXPECT_EQ(RowAtKeyWait(10), std::string(9, ' ') + "Track =  0 " + std::string(8, ' ') +
                                  "Sector =  9  Error code  0");
  EXPECT_TRUE(AtKeyWaitHas("byte count is  1920  and should be 183936"));
  EXPECT_TRUE(t.console.Empty());
}

// The file is opened for writing before the first poll for ESC, so the old 5000 bytes are gone
// even though no sector is copied. The name gets no ATR header, which leaves the length at 0.
TEST_F(XfdImageTest, EscBeforeTheFirstSectorLeavesAnExistingFileEmpty) {
  WriteFile(Here("old.xfd"), std::vector<uint8_t>(5000, 0x42));
  Run("old.xfd", 0);
  EXPECT_TRUE(std::filesystem::exists(Here("old.xfd")));
  EXPECT_EQ(std::filesystem::file_size(Here("old.xfd")), 0u);
  EXPECT_TRUE(t.bios.Calls(TestBios::Op::kRead).empty());
  EXPECT_TRUE(AtKeyWaitHas("There were  0  errors."));
  EXPECT_TRUE(AtKeyWaitHas("byte count is  0  and should be 183936"));
}

TEST_F(XfdImageTest, AnAtrNameGetsTheHeaderInFront) {
  for (const std::string name : {"disk.atr", "DISK.ATR", "Disk.AtR"}) {
    SCOPED_TRACE(name);
    t.StartAsMenuDoes();
    Run(name);
    const auto image = ReadFile(Here(name));
    ASSERT_EQ(image.size(), 16u + 183936u);
    const std::vector<uint8_t> header = {0x96, 0x02,  // magic
                                         0xE8, 0x2C,  // 11496 paragraphs, low word
                                         0x00, 0x01,  // 256-byte sectors
                                         0x00,        // paragraphs, high byte
                                         0,    0,    0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Slice(image, 0, 16), header);
    EXPECT_EQ(Slice(image, 16, 128), Bytes(SectorContents(1), 128));
    EXPECT_EQ(Slice(image, 16 + 384, 256), Bytes(SectorContents(4)));
    EXPECT_EQ(Slice(image, 16 + 183680, 256), Bytes(SectorContents(720)));
    // The count is of sector bytes only.
    EXPECT_TRUE(AtKeyWaitHas("byte count is  183936  and should be 183936"));
    // The three names differ only in case, so on a file system that ignores case the next run
    // would meet the file this one left.
    std::filesystem::remove(Here(name));
  }
}

TEST_F(XfdImageTest, OtherNamesGetThePlainImage) {
  // Only the last extension counts: "atr" has no dot and "disk.atr.bak" ends in something else.
  // Sector 1 at offset 0 shows that no header went in.
  for (const std::string name : {"disk.img", "atr", "disk.atr.bak", "x.xfd"}) {
    SCOPED_TRACE(name);
    t.StartAsMenuDoes();
    Run(name);
    const auto image = ReadFile(Here(name));
    ASSERT_EQ(image.size(), 183936u);
    EXPECT_EQ(Slice(image, 0, 128), Bytes(SectorContents(1), 128));
  }
}

// When the file cannot be created the copy is skipped, but the closing step and the summary still
// run, so the counts are 0 and the closing key is still waited for.
TEST_F(XfdImageTest, AnImageFileThatCannotBeCreatedIsReportedOnceAndNothingIsRead) {
  struct Case {
    std::string name;
    std::string error;
  };
  for (const Case& c :
       {Case{"nodir/disk.xfd", "Error # 76"}, Case{"", "Error # 64"}, Case{".", "Error # 75"}}) {
    SCOPED_TRACE(c.name);
    t.StartAsMenuDoes();
    rt::ClearScreen(t.rt);
    t.console.AddLine(c.name);
    t.console.AddLine("");  // the trap's "Hit ENTER"
    t.console.AddKey("k");
    MakeXfdImage(t.p);

    EXPECT_TRUE(t.bios.Calls(TestBios::Op::kRead).empty());
    // Row 4 follows the two prompt rows and the row with the typed name.
    EXPECT_EQ(RowAtKeyWait(4), c.error);
    int reports = 0;
    // rfind with position 0 tests whether the row starts with the text, whatever the error number.
    for (int row = 1; row <= 25; ++row) reports += RowAtKeyWait(row).rfind("Error #", 0) == 0;
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(AtKeyWaitHas("There were  0  errors."));
    EXPECT_TRUE(AtKeyWaitHas("byte count is  0  and should be 183936"));
    EXPECT_TRUE(AtKeyWaitHas("Hit a key to continue."));
    EXPECT_FALSE(AtKeyWaitHas(std::string(9, ' ') + " # of bytes =  184320"));
    EXPECT_FALSE(t.p.AtariMode);
    EXPECT_TRUE(t.console.Empty());
  }
}

TEST_F(XfdImageTest, AFullDiskIsReportedOnceAndTheCountSaysWhatTheFileHolds) {
  // /dev/full takes the open and refuses every write with "no space left on the device".
  struct Case {
    int esc_after;  // -1: no ESC, the writes fail while the disk is being read
    bool stops_reading;
  };
  // Writes are buffered, so the refusal comes late. A full run meets it after some sectors and
  // stops reading there. Five sectors are only 3 * 128 + 2 * 256 = 896 bytes, so ESC ends the copy
  // first and the error appears when closing writes them out.
  for (const Case& c : {Case{-1, true}, Case{5, false}}) {
    SCOPED_TRACE(c.esc_after);
    t.StartAsMenuDoes();
    rt::ClearScreen(t.rt);
    t.console.AddLine("/dev/full");
    if (c.esc_after >= 0) t.console.AddKey(rt::kEscKey, c.esc_after);
    // ENTER for the trap's "Hit ENTER", held back so that no sector poll swallows it.
    t.console.AddKey("\r", 1000);
    t.console.AddKey("k");
    MakeXfdImage(t.p);

    const auto reads = t.bios.Calls(TestBios::Op::kRead).size();
    if (c.stops_reading) {
      EXPECT_GT(reads, 0u);
      EXPECT_LT(reads, 720u) << "the first failed write ends the reading";
    } else {
      EXPECT_EQ(reads, 5u);
    }
    int reports = 0;
    for (int row = 1; row <= 25; ++row) reports += RowAtKeyWait(row) == "Error # 61";
    EXPECT_EQ(reports, 1);
    // After a failed write CloseImageFile goes by the length the file really has, not by the bytes
    // handed over, hence 0 in both cases.
    EXPECT_TRUE(AtKeyWaitHas("byte count is  0  and should be 183936"));
    EXPECT_TRUE(t.console.Empty());
  }
}

// The header an image of each geometry starts with: the one the image medium makes for double
// density, and for every geometry the one the images in memory carry, which their reader takes.
TEST(AtrHeaderOf, SaysTheSectorSizeAndTheDataBytesOfEveryGeometry) {
  const auto dd = AtrHeaderOf(atari::kDoubleDensity);
  EXPECT_TRUE(std::equal(dd.begin(), dd.end(), disk::NewAtrHeader().begin()));
  // The 65535-sector disk has about a million paragraphs, more than the 16-bit low word can hold,
  // so it exercises header byte 6. The 4-sector disk has just one sector after the three boot
  // sectors.
  for (const atari::DiskGeometry g :
       {atari::kSingleDensity, atari::kEnhancedDensity, atari::kDoubleDensity,
        atari::kDoubleSidedDensity, atari::DiskGeometry{65535, 256}, atari::DiskGeometry{4, 128}}) {
    SCOPED_TRACE(atari::GeometryText(g));
    const auto header = AtrHeaderOf(g);
    const std::vector<uint8_t> image = dosfs::ImageFromDisk(dosfs::AtariDisk(g), true);
    // Only the header's 16 bytes bound the comparison; the sector data after them in the image is
    // not looked at.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), image.begin()));
    dosfs::AtariDisk back;
    std::string error;
    ASSERT_TRUE(dosfs::DiskFromImage(image, back, error)) << error;
    EXPECT_EQ(back.geometry, g);
  }
}

}  // namespace
}  // namespace varnok
