/*
 * Checks the Atari disk header's sizes and its sector arithmetic against literal numbers. Each
 * conversion is tried at the edges where its formula changes: first and last sector of a track,
 * the boot sectors, the turn to the second side. Where the header has an inverse, the result is
 * fed back through it. The tests share no state and can run in any order.
 */
#include "bios/atari_geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace atari {
namespace {

// The numbers are written out here: everything else reads them from the header, so this is
// where a slip in the header shows.
TEST(AtariGeometry, DiskAndImageSizes) {
  EXPECT_EQ(kTracks, 40);
  EXPECT_EQ(kLastTrack, 39);
  EXPECT_EQ(kSectorsPerTrack, 18);
  EXPECT_EQ(kSectorBytes, 256);
  EXPECT_EQ(kTrackBytes, 4608);
  EXPECT_EQ(kSectors, 720);
  EXPECT_EQ(kBootSectors, 3);
  EXPECT_EQ(kBootSectorBytes, 128);
  EXPECT_EQ(kXfdBytes, 183936);
  EXPECT_EQ(kSlottedXfdBytes, 184320);
  EXPECT_EQ(kAtrHeaderBytes, 16);
  EXPECT_EQ(kAtrBytes, 183952);
  EXPECT_EQ(kAtrMagic, 0x0296);
}

TEST(AtariGeometry, AtariSectorOfTrackAndSector) {
  struct Case {
    int track, sector, atari;
  };
  // The inverse subtracts 1 before dividing, which keeps a track's last sector on that track: for
  // 360, 359 / 18 = 19 and 359 % 18 + 1 = 18.
  for (Case c : {Case{0, 1, 1}, Case{0, 18, 18}, Case{1, 1, 19}, Case{5, 3, 93}, Case{19, 1, 343},
                 Case{19, 18, 360}, Case{39, 18, 720}}) {
    EXPECT_EQ(AtariSector(c.track, c.sector), c.atari) << c.track << "/" << c.sector;
    EXPECT_EQ(TrackSectorOf(c.atari).track, c.track) << c.atari;
    EXPECT_EQ(TrackSectorOf(c.atari).sector, c.sector) << c.atari;
  }
}

TEST(AtariGeometry, SectorExtentsInBothImageLayouts) {
  struct Case {
    int sector, boot_slot;
    ImageExtent extent;
  };
  // Only the offset and the slot of a boot sector depend on the layout; it still counts 128 bytes.
  // Sector 4 follows three slots, at 3 x 128 = 384 or 3 x 256 = 768, and sector 720 lies 716 x 256
  // bytes after it.
  for (Case c : {Case{1, 128, {0, 128, 128}}, Case{3, 128, {256, 128, 128}},
                 Case{4, 128, {384, 256, 256}}, Case{720, 128, {183680, 256, 256}},
                 Case{1, 256, {0, 128, 256}}, Case{3, 256, {512, 128, 256}},
                 Case{4, 256, {768, 256, 256}}, Case{720, 256, {184064, 256, 256}}}) {
    const ImageExtent e = ImageSectorExtent(c.sector, c.boot_slot);
    EXPECT_EQ(e.offset, c.extent.offset) << c.sector << " in " << c.boot_slot;
    EXPECT_EQ(e.bytes, c.extent.bytes) << c.sector << " in " << c.boot_slot;
    EXPECT_EQ(e.slot, c.extent.slot) << c.sector << " in " << c.boot_slot;
  }
  // The last sector ends the data part exactly.
  const ImageExtent last = ImageSectorExtent(kSectors);
  EXPECT_EQ(last.offset + last.slot, kXfdBytes);
}

// Where each floppy's sectors lie, and back; a hard-disk volume lies on no floppy.
TEST(AtariGeometry, CylinderHeadAndSectorOfEveryFloppy) {
  struct Case {
    DiskGeometry g;
    int n;
    CylinderHeadSector at;
  };
  // The second side runs backwards: sector 721 is on track 40, so cylinder 79 - 40 = 39, and
  // sector 739 on track 41, so cylinder 38.
  for (Case c :
       {Case{kSingleDensity, 1, {0, 0, 1}}, Case{kSingleDensity, 720, {39, 0, 18}},
        Case{kEnhancedDensity, 26, {0, 0, 26}}, Case{kEnhancedDensity, 27, {1, 0, 1}},
        Case{kEnhancedDensity, 1040, {39, 0, 26}}, Case{kDoubleDensity, 19, {1, 0, 1}},
        Case{kDoubleDensity, 720, {39, 0, 18}}, Case{kDoubleSidedDensity, 720, {39, 0, 18}},
        Case{kDoubleSidedDensity, 721, {39, 1, 1}}, Case{kDoubleSidedDensity, 739, {38, 1, 1}},
        Case{kDoubleSidedDensity, 1440, {0, 1, 18}}}) {
    SCOPED_TRACE(GeometryText(c.g) + " sector " + std::to_string(c.n));
    const std::optional<CylinderHeadSector> at = CylinderHeadOf(c.g, c.n);
    ASSERT_TRUE(at.has_value());
    EXPECT_TRUE(*at == c.at) << at->cylinder << "/" << at->head << "/" << at->sector;
    // Starts from the expected place, not the computed one, so an error made alike in both
    // directions still shows.
    EXPECT_EQ(AtariSectorAt(c.g, c.at), c.n);
  }
  // Every sector of every floppy has a place of its own, and the way back finds it.
  for (DiskGeometry g : {kSingleDensity, kEnhancedDensity, kDoubleDensity, kDoubleSidedDensity}) {
    for (int n = 1; n <= g.sectors; ++n) {
      const std::optional<CylinderHeadSector> at = CylinderHeadOf(g, n);
      ASSERT_TRUE(at.has_value()) << GeometryText(g) << " " << n;
      // This also proves that no two sectors share a place, since one place can give back only one
      // number.
      ASSERT_EQ(AtariSectorAt(g, *at), n) << GeometryText(g) << " " << n;
    }
    EXPECT_FALSE(CylinderHeadOf(g, 0).has_value());
    EXPECT_FALSE(CylinderHeadOf(g, g.sectors + 1).has_value());
  }
  // 0 can mean "none" because sectors count from 1. The misses are a second head on a one-sided
  // disk, a cylinder past 39, and sectors above and below the track's range.
  EXPECT_EQ(AtariSectorAt(kDoubleDensity, {0, 1, 1}), 0);
  EXPECT_EQ(AtariSectorAt(kDoubleSidedDensity, {40, 0, 1}), 0);
  EXPECT_EQ(AtariSectorAt(kEnhancedDensity, {0, 0, 27}), 0);
  EXPECT_EQ(AtariSectorAt(kSingleDensity, {0, 0, 0}), 0);
  EXPECT_FALSE(FloppyOf({2000, 256}).has_value());
  EXPECT_FALSE(CylinderHeadOf({2000, 256}, 1).has_value());
  EXPECT_EQ(AtariSectorAt({2000, 256}, {0, 0, 1}), 0);
  EXPECT_TRUE(FloppyOf(kSingleDensity)->fm);
  EXPECT_FALSE(FloppyOf(kEnhancedDensity)->fm);
}

TEST(AtariGeometry, DataFileSectors) {
  struct Case {
    TrackRange tracks;
    int first, last, count;
  };
  // Both ends are included: tracks 19-20 run from 19 x 18 + 1 = 343 to 20 x 18 + 18 = 378.
  for (Case c : {Case{kSpartaDataTracks, 1, 108, 6}, Case{kMyDosBootTracks, 1, 108, 6},
                 Case{kMyDosDirectoryTracks, 343, 378, 2}, Case{{0, kLastTrack}, 1, 720, 40}}) {
    const SectorRange r = SectorsOf(c.tracks);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.last, c.last);
    EXPECT_EQ(TrackCount(c.tracks), c.count);
  }
  EXPECT_EQ(RangeText(SectorsOf(kMyDosDirectoryTracks)), "343-378");
}

}  // namespace
}  // namespace atari
