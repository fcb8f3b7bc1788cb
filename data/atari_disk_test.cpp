/*
 * Checks that disk images load into the right sectors, that malformed ones are refused, and that
 * data files survive a round trip through a sector range. The image tests build their input with
 * one helper and then damage a single property per case. The data file test needs no image and
 * works on a prefilled disk.
 */
#include "data/atari_disk.h"

#include <gtest/gtest.h>

namespace varnok::data {
namespace {

// An image in the standard layout, each sector's bytes all equal to its number's low byte.
std::vector<uint8_t> NumberedImage(bool atr) {
  std::vector<uint8_t> image;
  // Bytes 2-3 give the image size in 16-byte units, low byte first: 0x2CE8 = 11496, times 16 =
  // 183936. Bytes 4-5 give the sector size, 0x0100 = 256.
  if (atr) image = {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int n = 1; n <= 720; ++n) image.insert(image.end(), n <= 3 ? 128 : 256, n & 0xFF);
  return image;
}

TEST(AtariDiskImage, ReadsAtrAndXfdImagesWithShortBootSectors) {
  for (bool atr : {true, false}) {
    const auto image = NumberedImage(atr);
    EXPECT_EQ(image.size(), atr ? 183952u : 183936u);
    AtariDisk d;
    std::string error;
    ASSERT_TRUE(DiskFromImage(image, d, error)) << error;
    // Both sides of the change from 128 to 256 bytes, both sides of the wrap of the number's low
    // byte (256 gives 0), and the last sector.
    for (int n : {1, 3, 4, 255, 256, 720}) {
      const SectorData& s = At(d, n);
      const int full = n <= 3 ? 128 : 256;
      EXPECT_EQ(s[0], n & 0xFF) << n;
      EXPECT_EQ(s[full - 1], n & 0xFF) << n;
      if (n <= 3) {
        EXPECT_EQ(s[128], 0) << n;  // the half the Atari never moves
      }
    }
  }
}

TEST(AtariDiskImage, RefusesOtherImages) {
  std::string error;
  AtariDisk d;
  auto bad_magic = NumberedImage(true);
  bad_magic[0] = 0;
  EXPECT_FALSE(DiskFromImage(bad_magic, d, error));
  auto large_sectors = NumberedImage(true);
  large_sectors[4] = 0x00;
  large_sectors[5] = 0x02;  // 512-byte sectors: no Atari disk
  EXPECT_FALSE(DiskFromImage(large_sectors, d, error));
  auto cut_short = NumberedImage(true);
  cut_short.resize(cut_short.size() - 1);
  EXPECT_FALSE(DiskFromImage(cut_short, d, error));
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
  auto padded = NumberedImage(false);
  padded.resize(184320);  // the layouts readers guess between
  EXPECT_FALSE(DiskFromImage(padded, d, error));
  EXPECT_NE(error.find("184320"), std::string::npos) << error;
}

TEST(AtariDiskImage, DataFileRecordsGoToTheirSectorsAndShortFilesEndInZeros) {
  AtariDisk d;
  // A nonzero fill shows that the zeros found later were written by the load.
  for (auto& s : d.sectors) s.fill(0xEE);
  std::vector<uint8_t> file(300);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i + 1);
  LoadDataFile(d, file, {343, 378});
  EXPECT_EQ(At(d, 343)[0], 1);
  EXPECT_EQ(At(d, 343)[255], 0);  // byte 255 of the file: 256 & 0xFF
  // Index 256 + 43 = 299 is the file's last byte.
  EXPECT_EQ(At(d, 344)[43], 300 & 0xFF);
  EXPECT_EQ(At(d, 344)[44], 0);
  EXPECT_EQ(At(d, 378), SectorData{});
  EXPECT_EQ(At(d, 342)[0], 0xEE);  // outside the range nothing changes
  EXPECT_EQ(At(d, 379)[0], 0xEE);
  const auto back = DataFileBytes(d, {343, 378});
  // 36 sectors of 256 bytes.
  ASSERT_EQ(back.size(), 9216u);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), back.begin()));
}

}  // namespace
}  // namespace varnok::data
