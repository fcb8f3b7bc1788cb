// The Atari double-density disk the BIOS disk module works on, and the image files that hold it:
// 40 tracks of 18 sectors of 256 bytes, Atari sectors 1-720 in track order, of which the OS
// reads only the first 128 bytes of sectors 1-3. Tracks count from 0, sectors of a track from 1.
// Then the geometries of every other Atari disk (DiskGeometry), which the file systems and the
// image files take, and where their sectors lie on a floppy (CylinderHeadOf).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace atari {

inline constexpr int kTracks = 40;  // tracks 0-39, one side
inline constexpr int kLastTrack = kTracks - 1;
inline constexpr int kSectorsPerTrack = 18;  // sectors 1-18 of a track
inline constexpr int kSectorBytes = 256;
inline constexpr int kTrackBytes = kSectorsPerTrack * kSectorBytes;  // 4608
inline constexpr int kSectors = kTracks * kSectorsPerTrack;          // Atari sectors 1-720
inline constexpr int kBootSectors = 3;  // Atari sectors 1-3: only their first 128 bytes count
inline constexpr int kBootSectorBytes = 128;
// Every sector whole, track after track: a raw image of the disk (184320 bytes).
inline constexpr int64_t kRawImageBytes = int64_t{kTracks} * kTrackBytes;

// The Atari's number (1-720) of sector `sector` (1-18) of track `track` (0-39).
constexpr int AtariSector(int track, int sector) { return kSectorsPerTrack * track + sector; }
// And back: where Atari sector n (1-720) is.
struct TrackSector {
  int track;
  int sector;
};
constexpr TrackSector TrackSectorOf(int n) {
  return {(n - 1) / kSectorsPerTrack, (n - 1) % kSectorsPerTrack + 1};
}

// An image's data part holds the sectors in order, each of sectors 1-3 in a slot of `boot_slot`
// bytes (128 in the standard layout, 256 in a variant some tools make), the rest whole.
constexpr int64_t ImageDataBytes(int boot_slot) {
  return int64_t{kBootSectors} * boot_slot + int64_t{kSectors - kBootSectors} * kSectorBytes;
}
inline constexpr int64_t kXfdBytes = ImageDataBytes(kBootSectorBytes);     // 183936
inline constexpr int64_t kSlottedXfdBytes = ImageDataBytes(kSectorBytes);  // 184320
// An .atr is a 16-byte header, then the same data part.
inline constexpr int kAtrHeaderBytes = 16;
inline constexpr int64_t kAtrBytes = kAtrHeaderBytes + kXfdBytes;  // 183952
inline constexpr uint16_t kAtrMagic = 0x0296;  // the header's first two bytes, little-endian

// Where Atari sector n (1-720) lies in an image's data part: a slot of `slot` bytes from
// `offset`, of which the first `bytes` are the sector.
struct ImageExtent {
  int64_t offset;
  int bytes;
  int slot;
};
constexpr ImageExtent ImageSectorExtent(int n, int boot_slot = kBootSectorBytes) {
  if (n <= kBootSectors) return {int64_t{n - 1} * boot_slot, kBootSectorBytes, boot_slot};
  return {int64_t{kBootSectors} * boot_slot + int64_t{n - 1 - kBootSectors} * kSectorBytes,
          kSectorBytes, kSectorBytes};
}

// The geometry of an Atari disk of any density: sectors 1..`sectors` of `sector_bytes` (128 or
// 256) each, in order. On a disk of 256-byte sectors the OS moves only the first 128 bytes of
// sectors 1-3, and image files store just those.
struct DiskGeometry {
  int sectors;
  int sector_bytes;
  friend constexpr bool operator==(DiskGeometry, DiskGeometry) = default;
};
inline constexpr DiskGeometry kSingleDensity = {720, 128};     // the 810
inline constexpr DiskGeometry kEnhancedDensity = {1040, 128};  // the 1050
inline constexpr DiskGeometry kDoubleDensity = {kSectors, kSectorBytes};
inline constexpr DiskGeometry kDoubleSidedDensity = {1440, 256};  // the XF551
// A hard-disk volume has any count up to this.
inline constexpr int kMostSectors = 65535;

// Whether `g` is a geometry an Atari volume can have: 128- or 256-byte sectors, at least the
// three boot sectors and at most kMostSectors.
constexpr bool Valid(DiskGeometry g) {
  return (g.sector_bytes == 128 || g.sector_bytes == 256) && g.sectors > kBootSectors &&
         g.sectors <= kMostSectors;
}
// The bytes sector n of a disk of geometry `g` holds for the Atari.
constexpr int SectorBytesOf(DiskGeometry g, int n) {
  return n <= kBootSectors ? kBootSectorBytes : g.sector_bytes;
}
// The data part of an image of `g`: sectors 1-3 in slots of `boot_slot` bytes, the rest whole.
constexpr int64_t ImageDataBytes(DiskGeometry g, int boot_slot = kBootSectorBytes) {
  return int64_t{kBootSectors} * boot_slot + int64_t{g.sectors - kBootSectors} * g.sector_bytes;
}
// Every sector whole: the size of a raw image of `g`.
constexpr int64_t RawImageBytes(DiskGeometry g) { return int64_t{g.sectors} * g.sector_bytes; }
// Where sector n lies in the data part of an image of `g`.
constexpr ImageExtent ImageSectorExtent(DiskGeometry g, int n, int boot_slot = kBootSectorBytes) {
  if (n <= kBootSectors) return {int64_t{n - 1} * boot_slot, kBootSectorBytes, boot_slot};
  return {int64_t{kBootSectors} * boot_slot + int64_t{n - 1 - kBootSectors} * g.sector_bytes,
          g.sector_bytes, g.sector_bytes};
}
// The word a geometry is named by: "sd", "ed", "dd", "dsdd", or "hd" for any other.
constexpr const char* DensityWord(DiskGeometry g) {
  if (g == kSingleDensity) return "sd";
  if (g == kEnhancedDensity) return "ed";
  if (g == kDoubleDensity) return "dd";
  if (g == kDoubleSidedDensity) return "dsdd";
  return "hd";
}
// "ed 1040x128": the word and the geometry, as results and messages show it.
inline std::string GeometryText(DiskGeometry g) {
  return std::string(DensityWord(g)) + " " + std::to_string(g.sectors) + "x" +
         std::to_string(g.sector_bytes);
}

// How an Atari floppy lies on the medium: 40 tracks of `sectors_per_track` sectors numbered
// from 1, FM (the 810's single density) or MFM, on one side or both. Nothing for a hard-disk
// volume, which no floppy holds.
struct FloppyFormat {
  bool fm;
  int sectors_per_track;
  int heads;
};
constexpr std::optional<FloppyFormat> FloppyOf(DiskGeometry g) {
  if (g == kSingleDensity) return FloppyFormat{true, kSectorsPerTrack, 1};
  if (g == kEnhancedDensity) return FloppyFormat{false, 26, 1};  // the 1050: 26 x 128, MFM
  if (g == kDoubleDensity) return FloppyFormat{false, kSectorsPerTrack, 1};
  if (g == kDoubleSidedDensity) return FloppyFormat{false, kSectorsPerTrack, 2};
  return std::nullopt;
}

// Where the tracks of a floppy of geometry `g` lie, numbered in the order of the Atari's sector
// numbers (track t holds sectors t x sectors_per_track + 1 on): the first side holds tracks
// 0-39, so side 0 of a double-sided disk is exactly a double-density disk. A double-sided disk's
// tracks 40-79 (sectors 721-1440) are on the second side after all of the first, in reverse
// order (track 40 on cylinder 39, track 79 on cylinder 0), as the XF551 is described. Which
// order the drive really uses is not verified; this is the one place that says it. The other
// candidate, cylinder by cylinder (head 0 then head 1 of each), would be {t / 2, t % 2}.
struct CylinderHead {
  int cylinder;
  int head;
  friend constexpr bool operator==(CylinderHead, CylinderHead) = default;
};
constexpr CylinderHead PlaceOfTrack(int t) {
  return t < kTracks ? CylinderHead{t, 0} : CylinderHead{2 * kTracks - 1 - t, 1};
}

// Where Atari sector n lies on a floppy of `g`: cylinder, head, and the sector of that track
// (from 1). Nothing for a hard-disk volume or a sector the disk does not have.
struct CylinderHeadSector {
  int cylinder;
  int head;
  int sector;
  friend constexpr bool operator==(CylinderHeadSector, CylinderHeadSector) = default;
};
constexpr std::optional<CylinderHeadSector> CylinderHeadOf(DiskGeometry g, int n) {
  const std::optional<FloppyFormat> floppy = FloppyOf(g);
  if (!floppy || n < 1 || n > g.sectors) return std::nullopt;
  const int per_track = floppy->sectors_per_track;
  const CylinderHead place = PlaceOfTrack((n - 1) / per_track);
  return CylinderHeadSector{place.cylinder, place.head, (n - 1) % per_track + 1};
}
// And back: the Atari sector at `at` on a floppy of `g`, or 0 when the disk has none there.
constexpr int AtariSectorAt(DiskGeometry g, CylinderHeadSector at) {
  const std::optional<FloppyFormat> floppy = FloppyOf(g);
  if (!floppy || at.sector < 1 || at.sector > floppy->sectors_per_track) return 0;
  for (int t = 0; t < kTracks * floppy->heads; ++t) {
    if (PlaceOfTrack(t) == CylinderHead{at.cylinder, at.head}) {
      return t * floppy->sectors_per_track + at.sector;
    }
  }
  return 0;
}

// A run of tracks or of Atari sectors, both ends included.
struct TrackRange {
  int first;
  int last;
};
struct SectorRange {
  int first;
  int last;
};
constexpr int TrackCount(TrackRange tracks) { return tracks.last - tracks.first + 1; }
constexpr SectorRange SectorsOf(TrackRange tracks) {
  return {AtariSector(tracks.first, 1), AtariSector(tracks.last, kSectorsPerTrack)};
}
inline constexpr SectorRange kWholeDisk = {1, kSectors};

// The tracks the shipped data files are written to, one 256-byte record per sector.
inline constexpr TrackRange kSpartaDataTracks = {0, 5};  // sp.dat: sectors 1-108
inline constexpr TrackRange kMyDosBootTracks = {0, 5};   // md1x.dat: sectors 1-108
// md2x.dat: sectors 343-378, the VTOC (360) and the directory (361-368) among them.
inline constexpr TrackRange kMyDosDirectoryTracks = {19, 20};

// "1-108": a range as messages show it.
inline std::string RangeText(SectorRange r) {
  return std::to_string(r.first) + "-" + std::to_string(r.last);
}

}  // namespace atari
