#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/image_medium.h"
#include "builders/builders.h"
#include "runtime/file_channel.h"
#include "testing/test_files.h"

namespace varnok {
namespace {

using disk::TestBios;

// Atari sector n (1-720) of the test disk, all 256 bytes: sectors 1-3 carry bytes past their
// first 128 too, which no image holds.
SectorBuffer SectorContents(int n) {
  SectorBuffer view{};
  for (int i = 0; i < 256; ++i) view[i] = static_cast<uint8_t>(n * 7 + i + n / 256);
  return view;
}

// An image file of the test disk in one of the layouts the image check lets through.
struct Layout {
  const char* name;
  bool atr;
  bool slotted;  // sectors 1-3 in 256-byte slots, their second halves junk
};

std::vector<uint8_t> ImageOfTheDisk(const Layout& layout) {
  std::vector<uint8_t> file;
  if (layout.atr) {
    const auto header = disk::NewAtrHeader();
    file.assign(header.begin(), header.end());
    if (layout.slotted) {  // the header's data size, in 16-byte paragraphs
      file[2] = (atari::kSlottedXfdBytes / 16) & 0xFF;
      file[3] = (atari::kSlottedXfdBytes / 16) >> 8;
    }
  }
  const int boot_slot = layout.slotted ? atari::kSectorBytes : atari::kBootSectorBytes;
  for (int n = 1; n <= atari::kSectors; ++n) {
    const SectorBuffer view = SectorContents(n);
    const atari::ImageExtent e = atari::ImageSectorExtent(n, boot_slot);
    file.insert(file.end(), view.begin(), view.begin() + e.bytes);
    file.insert(file.end(), static_cast<std::size_t>(e.slot - e.bytes), 0xA5);
  }
  return file;
}

class ImageCompareTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    StoreEverySector(t.bios, SectorContents);
  }
  // Opens `name` as restore does and compares; the differences are kept in `differences`.
  CompareResult Compare(const std::string& name, const SectorHooks& hooks = {}) {
    std::string problem;
    const std::unique_ptr<disk::DisketteBios> source =
        OpenImageToRestore(*disk::NameMedium(name), {}, problem);
    EXPECT_NE(source, nullptr) << problem;
    if (source == nullptr) return {};
    return CompareDiskWithImage(t.p, *source, hooks,
                                [this](const SectorDifference& d) { differences.push_back(d); });
  }
  std::vector<SectorDifference> differences;
};

TEST_F(ImageCompareTest, AnImageOfTheDiskEqualsItInEveryLayout) {
  for (const Layout& layout :
       {Layout{"packed.xfd", false, false}, Layout{"packed.atr", true, false},
        Layout{"slotted.xfd", false, true}, Layout{"slotted.atr", true, true}}) {
    SCOPED_TRACE(layout.name);
    WriteFile(Here(layout.name), ImageOfTheDisk(layout));
    t.bios.log.clear();
    differences.clear();
    const CompareResult result = Compare(layout.name);
    EXPECT_EQ(result.sectors, atari::kSectors);
    EXPECT_EQ(result.differ, 0);
    EXPECT_EQ(result.read_status, 0);
    EXPECT_EQ(t.p.ErrorCount, 0);
    EXPECT_TRUE(differences.empty());
    EXPECT_EQ(t.bios.Calls(TestBios::Op::kRead).size(), std::size_t{atari::kSectors});
    EXPECT_TRUE(t.bios.Calls(TestBios::Op::kWrite).empty());
    EXPECT_TRUE(t.bios.Calls(TestBios::Op::kFormat).empty());
  }
}

// Each differing sector is told once, with its first differing byte and how many differ; a
// boot sector is compared by its 128 bytes, up to the last of them.
TEST_F(ImageCompareTest, EachDifferingSectorIsToldWithWhereAndHowMuch) {
  std::vector<uint8_t> image = ImageOfTheDisk({"disk.atr", true, false});
  const auto at = [](int n, int byte) {
    return static_cast<std::size_t>(atari::kAtrHeaderBytes + atari::ImageSectorExtent(n).offset +
                                    byte);
  };
  image[at(1, 127)] ^= 0x01;
  for (int byte : {17, 18, 40}) image[at(93, byte)] ^= 0xFF;
  image[at(720, 255)] ^= 0x80;
  WriteFile(Here("disk.atr"), image);
  const CompareResult result = Compare("disk.atr");
  EXPECT_EQ(result.sectors, atari::kSectors);
  EXPECT_EQ(result.differ, 3);
  ASSERT_EQ(differences.size(), 3u);
  const struct {
    int16_t track, sector;
    int first, bytes, of;
  } want[] = {{0, 1, 127, 1, 128}, {5, 3, 17, 3, 256}, {39, 18, 255, 1, 256}};
  for (std::size_t i = 0; i < differences.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(differences[i].track, want[i].track);
    EXPECT_EQ(differences[i].sector, want[i].sector);
    EXPECT_EQ(differences[i].first_byte, want[i].first);
    EXPECT_EQ(differences[i].bytes, want[i].bytes);
    EXPECT_EQ(differences[i].sector_bytes, want[i].of);
  }
}

// A sector that cannot be read counts as an error and is not compared; the rest go on.
TEST_F(ImageCompareTest, AnUnreadableSectorIsAnErrorNotADifference) {
  std::vector<uint8_t> image = ImageOfTheDisk({"disk.xfd", false, false});
  image[static_cast<std::size_t>(atari::ImageSectorExtent(93).offset)] ^= 0xFF;
  WriteFile(Here("disk.xfd"), image);
  t.bios.FailSector(TestBios::Op::kRead, 0, 5, 3, disk::kCrcError);
  const CompareResult result = Compare("disk.xfd");
  EXPECT_EQ(t.p.ErrorCount, 1);
  EXPECT_EQ(result.sectors, atari::kSectors - 1);
  EXPECT_EQ(result.differ, 0);
  EXPECT_TRUE(differences.empty());
  EXPECT_EQ(t.bios.Calls(TestBios::Op::kRead).back().cylinder, 39) << "the compare went on";
}

TEST_F(ImageCompareTest, AStopComesBeforeASector) {
  WriteFile(Here("disk.xfd"), ImageOfTheDisk({"disk.xfd", false, false}));
  int asked = 0;
  SectorHooks hooks;
  hooks.stop = [&asked] { return ++asked > 9; };
  const CompareResult result = Compare("disk.xfd", hooks);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.sectors, 9);
  EXPECT_EQ(t.bios.Calls(TestBios::Op::kRead).back().sector, 9);
}

}  // namespace
}  // namespace varnok
