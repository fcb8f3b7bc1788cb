// The volume builders, read back by the checkers: blank volumes, files placed at the size
// boundaries of both file systems, full volumes, and the faults the checkers must see.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "bios/atari_geometry.h"
#include "data/volume_check.h"
#include "data/volumes.h"

namespace varnok::data {
namespace {

// Where the data files' volumes take files: the same sectors on SpartaDOS and MyDOS.
constexpr SectorRange kDataFileRoom = atari::SectorsOf(atari::kSpartaDataTracks);
// The checkers take a span of ranges while the builders take one range, so this array wraps the
// whole disk for tests whose files go past the default sectors.
constexpr SectorRange kWholeDisk[] = {atari::kWholeDisk};

// The output of mt19937 is fixed by the C++ standard, so a seed printed in a failure message gives
// the same bytes on every platform. Each byte is the low eight bits of one draw.
std::vector<uint8_t> SeededBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

// Each problem goes on its own indented line. A sound volume gives an empty string, so the result
// can be added to any failure message.
std::string Problems(const VolumeCheck& c) {
  std::string text;
  for (const auto& p : c.problems) text += "\n  " + p;
  return text;
}

// A case-sensitive substring search in which one match is enough. Further problems on the same
// volume do not matter, since one fault often causes several reports.
bool Mentions(const VolumeCheck& c, const std::string& word) {
  for (const auto& p : c.problems) {
    if (p.find(word) != std::string::npos) return true;
  }
  return false;
}

AtariDisk BlankSparta() {
  AtariDisk d;
  FormatSpartaVolume(d);
  return d;
}

AtariDisk BlankMyDos() {
  AtariDisk d;
  FormatMyDosVolume(d);
  return d;
}

TEST(SpartaVolume, BlankVolumeHasTheFieldsOfAnEmptyDisk) {
  const AtariDisk d = BlankSparta();
  const VolumeCheck c = CheckSpartaVolume(d);
  EXPECT_TRUE(c.problems.empty()) << Problems(c);
  EXPECT_TRUE(c.files.empty());
  EXPECT_EQ(c.free_sectors, 713);  // 7-719: sector 720 stays used, as BW-DOS keeps it
  // The boot sectors, bitmap, directory map and directory header are held from the start, so every
  // count of free sectors below begins after these six.
  EXPECT_EQ(c.held_sectors, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  const SectorData& v = At(d, 1);
  EXPECT_EQ(Get16(v, 9), 5u);          // main directory map
  EXPECT_EQ(Get16(v, 16), 4u);         // bitmap
  EXPECT_EQ(Get16(v, 18), 7u);         // data search hint
  EXPECT_EQ(Get16(v, 20), 7u);         // directory search hint
  EXPECT_EQ(Get24(At(d, 6), 3), 23u);  // the header alone
  // Everything past the structures is zero.
  for (int n = 7; n <= kSectorCount; ++n) {
    // The comparison covers all 256 bytes, so a stray write by the formatter shows up even in a
    // sector marked free.
    EXPECT_EQ(At(d, n), SectorData{}) << "sector " << n;
  }
}

TEST(MyDosVolume, BlankVolumeHasTheBitmapOfAnEmptyDisk) {
  const AtariDisk d = BlankMyDos();
  const VolumeCheck c = CheckMyDosVolume(d);
  EXPECT_TRUE(c.problems.empty()) << Problems(c);
  EXPECT_TRUE(c.files.empty());
  // 720 sectors less boot sectors 1-3, the VTOC in 360 and the directory in 361-368 leave 708.
  EXPECT_EQ(c.free_sectors, 708);
  // The bytes of an empty MyDOS disk's VTOC bitmap, as the tools make it.
  const SectorData& vtoc = At(d, 360);
  // The bitmap starts at byte 10 with sector 0 in the top bit, and a set bit means free. 0F
  // therefore marks sectors 0-3 used and 4-7 free.
  EXPECT_EQ(vtoc[10], 0x0F);
  for (int i = 11; i <= 54; ++i) EXPECT_EQ(vtoc[i], 0xFF) << i;
  // Byte 55 is bitmap byte 45, which covers sectors 360-367: the VTOC and the first seven
  // directory sectors. The top bit of the next byte is sector 368, the last directory sector,
  // hence 7F.
  EXPECT_EQ(vtoc[55], 0x00);
  EXPECT_EQ(vtoc[56], 0x7F);
  for (int i = 57; i <= 99; ++i) EXPECT_EQ(vtoc[i], 0xFF) << i;
  // Bitmap byte 90 starts at sector 720, so only its top bit stands for a sector that exists.
  EXPECT_EQ(vtoc[100], 0x80);
  for (int n = 4; n <= kSectorCount; ++n) {
    // The VTOC is the one sector past the boot that is not blank. The directory sectors stay in
    // the loop, because an empty directory is all zeros.
    if (n == 360) continue;
    EXPECT_EQ(At(d, n), SectorData{}) << "sector " << n;
  }
}

TEST(DataVolumes, BootLandsOnSecRts) {
  // SpartaDOS jumps to $3080, sector 2 byte 0; MyDOS to $0714, sector 1 byte 20.
  const AtariDisk s = BlankSparta();
  // Each boot sector puts 128 bytes in memory, so with a load address of $3000 the address $3080
  // is the first byte of sector 2. 38 is SEC and 60 is RTS.
  EXPECT_EQ(At(s, 2)[0], 0x38);
  EXPECT_EQ(At(s, 2)[1], 0x60);
  const AtariDisk m = BlankMyDos();
  EXPECT_EQ(At(m, 1)[20], 0x38);
  EXPECT_EQ(At(m, 1)[21], 0x60);
}

struct SizeCase {
  size_t bytes;
  int sectors;  // every sector the file takes, maps included
};

TEST(SpartaVolume, PlacedFileReadsBackAtEverySizeBoundary) {
  // A data sector holds 256 bytes and each file also needs a map, so an empty file still takes one
  // sector. 4000 bytes need 16 data sectors and one map, 17 in all.
  const SizeCase cases[] = {
      {0, 1},   {1, 2},     {255, 2},    {256, 2},
      {257, 3}, {4000, 17}, {25856, 102}};  // 25856: 1 map and 101 data sectors fill 7-108
  for (const SizeCase& sc : cases) {
    const uint32_t seed = 1000 + static_cast<uint32_t>(sc.bytes);
    const auto bytes = SeededBytes(sc.bytes, seed);
    AtariDisk d = BlankSparta();
    std::string error;
    // ASSERT is used where the rest of the test depends on the result: a refused file or an empty
    // list would make the reads of c.files[0] below invalid.
    ASSERT_TRUE(AddSpartaFile(d, "TEST.BIN", bytes, kDataFileRoom, error))
        << sc.bytes << ": " << error;
    const VolumeCheck c = CheckSpartaVolume(d);
    EXPECT_TRUE(c.problems.empty()) << sc.bytes << " bytes, seed " << seed << Problems(c);
    ASSERT_EQ(c.files.size(), 1u) << sc.bytes;
    EXPECT_EQ(c.files[0].name, "TEST.BIN");
    EXPECT_EQ(c.files[0].bytes, bytes) << sc.bytes << " bytes, seed " << seed;
    EXPECT_EQ(static_cast<int>(c.files[0].sectors.size()), sc.sectors) << sc.bytes;
    // The directory adds nothing here: the header and one record take 46 bytes and stay in sector
    // 6.
    EXPECT_EQ(c.free_sectors, 713 - sc.sectors) << sc.bytes;
  }
}

TEST(MyDosVolume, PlacedFileReadsBackAtEverySizeBoundary) {
  // Three bytes of each sector hold the link and the byte count, which leaves 253 for data. An
  // empty file still takes one sector, and 4000 bytes take 16, as 15 sectors hold only 3795.
  const SizeCase cases[] = {{0, 1},   {1, 1},     {252, 1},    {253, 1},
                            {254, 2}, {4000, 16}, {26565, 105}};  // 26565: sectors 4-108
  for (const SizeCase& sc : cases) {
    const uint32_t seed = 2000 + static_cast<uint32_t>(sc.bytes);
    const auto bytes = SeededBytes(sc.bytes, seed);
    AtariDisk d = BlankMyDos();
    std::string error;
    ASSERT_TRUE(AddMyDosFile(d, "TEST.BIN", bytes, kDataFileRoom, error))
        << sc.bytes << ": " << error;
    const VolumeCheck c = CheckMyDosVolume(d);
    EXPECT_TRUE(c.problems.empty()) << sc.bytes << " bytes, seed " << seed << Problems(c);
    ASSERT_EQ(c.files.size(), 1u) << sc.bytes;
    EXPECT_EQ(c.files[0].name, "TEST.BIN");
    EXPECT_EQ(c.files[0].bytes, bytes) << sc.bytes << " bytes, seed " << seed;
    EXPECT_EQ(static_cast<int>(c.files[0].sectors.size()), sc.sectors) << sc.bytes;
    EXPECT_EQ(c.free_sectors, 708 - sc.sectors) << sc.bytes;
    EXPECT_EQ(c.files[0].sectors.front(), 4);  // the first free sector
  }
}

TEST(DataVolumes, FileOneByteTooLongDoesNotFitAndLeavesTheDiskAlone) {
  // Each case keeps its own blank disk, which serves both as the start of the attempt and as the
  // picture the disk must still match after it.
  struct Case {
    const char* fs;
    AtariDisk blank;
    size_t bytes;
    std::function<bool(AtariDisk&, std::span<const uint8_t>, std::string&)> add;
  };
  // Both sizes are one byte over the largest file of the boundary tests. 25857 bytes need 102 data
  // sectors and a map, 103 where 7-108 offer 102; 26566 bytes need 106 sectors where 4-108 offer
  // 105.
  const Case cases[] = {
      {"SpartaDOS", BlankSparta(), 25857,
       [](AtariDisk& d, std::span<const uint8_t> b, std::string& e) {
         return AddSpartaFile(d, "BIG.COM", b, kDataFileRoom, e);
       }},
      {"MyDOS", BlankMyDos(), 26566,
       [](AtariDisk& d, std::span<const uint8_t> b, std::string& e) {
         return AddMyDosFile(d, "BIG.COM", b, kDataFileRoom, e);
       }},
  };
  for (const Case& c : cases) {
    AtariDisk d = c.blank;
    std::string error;
    // The temporary vector lives until the end of the whole expression, so the span made from it
    // stays valid during the call.
    EXPECT_FALSE(c.add(d, SeededBytes(c.bytes, 3), error)) << c.fs;
    EXPECT_NE(error.find("BIG.COM"), std::string::npos) << error;
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
    // The message gives the room as it was passed in, system sectors included, and not just the
    // part of it that was free.
    EXPECT_NE(error.find("1-108"), std::string::npos) << error;
    // Comparing every sector catches a builder that writes a map, a bitmap bit or a data sector
    // before it finds out that the file does not fit.
    EXPECT_EQ(d.sectors, c.blank.sectors) << c.fs;
  }
}

TEST(DataVolumes, SecondFileOfTheSameNameOrABadNameIsRefused) {
  std::string error;
  AtariDisk s = BlankSparta();
  ASSERT_TRUE(AddSpartaFile(s, "ATXFER.COM", SeededBytes(10, 4), kDataFileRoom, error));
  const AtariDisk s_before = s;
  // The contents differ from the first file's, so an overwrite would change the disk and fail the
  // comparison with s_before.
  EXPECT_FALSE(AddSpartaFile(s, "ATXFER.COM", SeededBytes(10, 5), kDataFileRoom, error));
  EXPECT_NE(error.find("already"), std::string::npos) << error;
  // Only the refusal is tested for the lower-case name, not the wording of the error.
  EXPECT_FALSE(AddSpartaFile(s, "atxfer.com", SeededBytes(10, 5), kDataFileRoom, error));
  // One comparison after both attempts is enough, as neither may leave a trace.
  EXPECT_EQ(s.sectors, s_before.sectors);

  AtariDisk m = BlankMyDos();
  ASSERT_TRUE(AddMyDosFile(m, "ATXFER.COM", SeededBytes(10, 4), kDataFileRoom, error));
  const AtariDisk m_before = m;
  EXPECT_FALSE(AddMyDosFile(m, "ATXFER.COM", SeededBytes(10, 5), kDataFileRoom, error));
  EXPECT_NE(error.find("already"), std::string::npos) << error;
  // The name part has 11 characters, and a directory entry has room for 8 before the extension.
  EXPECT_FALSE(AddMyDosFile(m, "TOOLONGNAME.COM", SeededBytes(10, 5), kDataFileRoom, error));
  EXPECT_EQ(m.sectors, m_before.sectors);
}

TEST(SpartaVolume, DirectoryGrowsIntoASecondSector) {
  // The header and 11 records fill 253 bytes of sector 6; the twelfth record spills over.
  AtariDisk d = BlankSparta();
  std::vector<std::vector<uint8_t>> contents;
  for (int i = 0; i < 14; ++i) {
    // The sizes run from 300 to 313 bytes, so each file needs exactly two data sectors and one
    // map. The sum of free sectors at the end depends on this.
    contents.push_back(SeededBytes(300 + i, 50 + i));
    std::string error;
    ASSERT_TRUE(
        AddSpartaFile(d, "F" + std::to_string(i) + ".DAT", contents.back(), kDataFileRoom, error))
        << error;
  }
  const VolumeCheck c = CheckSpartaVolume(d);
  EXPECT_TRUE(c.problems.empty()) << Problems(c);
  ASSERT_EQ(c.files.size(), 14u);
  for (int i = 0; i < 14; ++i) {
    // The checker must list the files in the order they were added, with the records on both sides
    // of the sector boundary intact.
    EXPECT_EQ(c.files[i].name, "F" + std::to_string(i) + ".DAT");
    EXPECT_EQ(c.files[i].bytes, contents[i]) << i;
  }
  // The length counts the header as a record: 15 records of 23 bytes make 345, more than the 256
  // bytes of one sector.
  EXPECT_EQ(Get24(At(d, 6), 3), 15u * 23);
  // Map entries are two bytes each and start at byte 4, so byte 6 is the second entry. Zero there
  // would mean that the directory never grew.
  EXPECT_NE(Get16(At(d, 5), 6), 0u);  // a second directory data sector in the map
  // 6 system sectors, 14 files of one map and two data sectors, one more directory sector.
  EXPECT_EQ(c.free_sectors, 713 - 14 * 3 - 1);
}

TEST(SpartaVolume, FileOfMoreThan126SectorsChainsTwoMaps) {
  AtariDisk d = BlankSparta();
  // 130 full sectors and 7 more bytes give 131 data sectors. A map has room for 126 entries after
  // its first four bytes, so the last five go into a second map.
  const auto bytes = SeededBytes(130 * 256 + 7, 6);
  std::string error;
  ASSERT_TRUE(AddSpartaFile(d, "LONG", bytes, atari::kWholeDisk, error)) << error;
  // The file takes 133 sectors, more than sectors 1-108 can hold, so the default ranges would
  // report it as lying outside.
  const VolumeCheck c = CheckSpartaVolume(d, kWholeDisk);
  EXPECT_TRUE(c.problems.empty()) << Problems(c);
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].bytes, bytes);
  EXPECT_EQ(c.files[0].sectors.size(), 2u + 131);
  // Outside 1-108 the same file is a fault of the data files.
  EXPECT_TRUE(Mentions(CheckSpartaVolume(d), "outside"));
}

TEST(MyDosVolume, ChainReachesSectorsPast255AndFileNumbersCount) {
  AtariDisk d = BlankMyDos();
  const auto first = SeededBytes(100, 7);
  // 400 full sectors cannot all lie below the VTOC: sectors 4-359 are 356, and the first file has
  // one of them. At least 45 must come after sector 368, where a link needs more than eight bits.
  const auto second = SeededBytes(400 * 253, 8);
  std::string error;
  ASSERT_TRUE(AddMyDosFile(d, "ONE", first, atari::kWholeDisk, error)) << error;
  ASSERT_TRUE(AddMyDosFile(d, "TWO.DAT", second, atari::kWholeDisk, error)) << error;
  const VolumeCheck c = CheckMyDosVolume(d, kWholeDisk);
  EXPECT_TRUE(c.problems.empty()) << Problems(c);
  ASSERT_EQ(c.files.size(), 2u);
  EXPECT_EQ(c.files[1].bytes, second);
  EXPECT_GT(c.files[1].sectors.back(), 360);  // around the VTOC and the directory
  // Byte 253 holds the file number in its upper six bits and the top two bits of the next sector
  // number below them. File numbers count from 0, so the second file has 1.
  for (int s : c.files[1].sectors) EXPECT_EQ(At(d, s)[253] >> 2, 1) << s;
}

TEST(MyDosVolume, DirectoryOf64EntriesIsFull) {
  AtariDisk d = BlankMyDos();
  std::string error;
  // Each file takes a single sector, so hundreds are still free after 64 of them and the next
  // refusal can only come from the directory.
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(
        AddMyDosFile(d, "F" + std::to_string(i), SeededBytes(1, i), atari::kWholeDisk, error))
        << i << ": " << error;
  }
  EXPECT_FALSE(AddMyDosFile(d, "F64", SeededBytes(1, 64), atari::kWholeDisk, error));
  EXPECT_NE(error.find("full"), std::string::npos) << error;
  const VolumeCheck c = CheckMyDosVolume(d, kWholeDisk);
  EXPECT_TRUE(c.problems.empty()) << Problems(c);
  EXPECT_EQ(c.files.size(), 64u);
}

// A fault put into a sound volume, and a word the checker's report must contain.
struct Fault {
  const char* what;
  // The CheckedFile is the file as found on the sound volume. The faults below leave this argument
  // unused and capture the sector numbers they need.
  std::function<void(AtariDisk&, const CheckedFile&)> apply;
  const char* word;
};

TEST(SpartaCheck, SeesEachFault) {
  AtariDisk good = BlankSparta();
  std::string error;
  ASSERT_TRUE(AddSpartaFile(good, "TEST.BIN", SeededBytes(3000, 9), kDataFileRoom, error));
  // The volume must be sound before any fault goes in. Otherwise a word could match a problem that
  // was there already.
  const VolumeCheck sound = CheckSpartaVolume(good);
  ASSERT_TRUE(sound.problems.empty()) << Problems(sound);
  const CheckedFile& file = sound.files.at(0);
  // SpartaDOS files list their maps before their data, so with one map the second entry is the
  // first data sector.
  const int map = file.sectors[0], data = file.sectors[1];
  const Fault faults[] = {
      {"free count one too high", [](AtariDisk& d, auto&) { ++At(d, 1)[13]; }, "free count"},
      {"data sector marked free",
       [data](AtariDisk& d, auto&) {
         // The bitmap fills sector 4 from byte 0, with the lowest sector number in the top bit.
         // The free count goes up with the bit, so the two still agree and only the wrong mark is
         // left to find.
         At(d, 4)[data / 8] |= 0x80 >> (data % 8);
         ++At(d, 1)[13];
       },
       "marked free"},
      {"used sector that nothing holds",
       [](AtariDisk& d, auto&) {
         // Sector 100 is bit 08 of byte 12. The count goes from 700 to 699, or 2BC to 2BB in hex,
         // so changing its low byte alone is enough.
         At(d, 4)[100 / 8] &= ~(0x80 >> (100 % 8));
         --At(d, 1)[13];
       },
       "held by nothing"},
      {"bit of sector 0 set", [](AtariDisk& d, auto&) { At(d, 4)[0] |= 0x80; }, "sector 0"},
      {"signature", [](AtariDisk& d, auto&) { At(d, 1)[7] = 0x81; }, "signature"},
      {"boot runs on", [](AtariDisk& d, auto&) { At(d, 2)[0] = 0xEA; }, "SEC, RTS"},
      {"DOSINI not an RTS", [](AtariDisk& d, auto&) { At(d, 1)[4] = 0x80; }, "DOSINI"},
      {"boot sector second half", [](AtariDisk& d, auto&) { At(d, 3)[200] = 1; }, "128-255"},
      {"map names a sector past the data files",
       [map](AtariDisk& d, auto&) { Put16(At(d, map), 4, 200); }, "outside"},
      {"two maps name one sector",
       [map](AtariDisk& d, auto&) { Put16(At(d, map), 6, Get16(At(d, map), 4)); }, "comes twice"},
      // A 0 in a map reads as a sector of zeros, which BW-DOS cannot read.
      {"length longer than the map", [](AtariDisk& d, auto&) { At(d, 6)[23 + 4] += 1; },
       "read as zeros"},
      {"header status", [](AtariDisk& d, auto&) { At(d, 6)[0] = 0x29; }, "header status"},
      {"directory length not records", [](AtariDisk& d, auto&) { At(d, 6)[3] = 47; },
       "23-byte records"},
      {"version", [](AtariDisk& d, auto&) { At(d, 1)[32] = 0x21; }, "version"},
      {"bad file name", [](AtariDisk& d, auto&) { At(d, 6)[23 + 6] = 'a'; },
       "which no DOS takes typed"},
      {"boot flag", [](AtariDisk& d, auto&) { At(d, 1)[0] = 0x01; }, "boot flag"},
      {"reserved volume byte", [](AtariDisk& d, auto&) { At(d, 1)[35] = 0x01; }, "33-37"},
      {"directory length past its last record", [](AtariDisk& d, auto&) { At(d, 6)[3] = 3 * 23; },
       "inside its length"},
  };
  for (const Fault& f : faults) {
    // Every fault gets a fresh copy, so no report can come from the fault before it.
    AtariDisk d = good;
    f.apply(d, file);
    const VolumeCheck c = CheckSpartaVolume(d);
    EXPECT_TRUE(Mentions(c, f.word)) << f.what << ":" << Problems(c);
  }
}

TEST(MyDosCheck, SeesEachFault) {
  AtariDisk good = BlankMyDos();
  std::string error;
  ASSERT_TRUE(AddMyDosFile(good, "TEST.BIN", SeededBytes(3000, 10), kDataFileRoom, error));
  const VolumeCheck sound = CheckMyDosVolume(good);
  ASSERT_TRUE(sound.problems.empty()) << Problems(sound);
  const CheckedFile& file = sound.files.at(0);
  // MyDOS has no maps, so the list starts with the data: these are the first two links of the
  // chain.
  const int first = file.sectors[0], second = file.sectors[1];
  const Fault faults[] = {
      {"free count one too low", [](AtariDisk& d, auto&) { --At(d, 360)[3]; }, "free count"},
      {"data sector marked free",
       [second](AtariDisk& d, auto&) {
         // The same step as on SpartaDOS, but the bitmap starts at byte 10 of the VTOC and the low
         // byte of the free count is byte 3.
         At(d, 360)[10 + second / 8] |= 0x80 >> (second % 8);
         ++At(d, 360)[3];
       },
       "marked free"},
      {"VTOC marked free",
       [](AtariDisk& d, auto&) {
         // Sector 360 is the top bit of bitmap byte 45, so no shift is needed.
         At(d, 360)[10 + 360 / 8] |= 0x80;
         ++At(d, 360)[3];
       },
       "marked free"},
      {"wrong file number", [first](AtariDisk& d, auto&) { At(d, first)[253] |= 1 << 2; },
       "file number"},
      {"chain cut short",
       [first](AtariDisk& d, auto&) {
         // Both parts of the link must be cleared, as the next sector is 0 only when the two low
         // bits here and byte 254 are zero. The upper six bits keep the file number right.
         At(d, first)[253] &= ~3;
         At(d, first)[254] = 0;
       },
       "chain has"},
      {"chain runs in a circle",
       [first, second](AtariDisk& d, auto&) { At(d, second)[254] = first & 0xFF; }, "(a loop)"},
      {"chain runs past the data files",
       [first](AtariDisk& d, auto&) {
         // 400 is 190 in hex: 1 goes into the two low bits and 90 into byte 254. The mask keeps
         // the file number, so the sector's place is what the report must name.
         At(d, first)[253] = (At(d, first)[253] & ~3) | (400 >> 8);
         At(d, first)[254] = 400 & 0xFF;
       },
       "outside"},
      {"byte count over 253", [first](AtariDisk& d, auto&) { At(d, first)[255] = 254; },
       "bytes used"},
      {"directory sector second half", [](AtariDisk& d, auto&) { At(d, 362)[130] = 0x42; },
       "128-255"},
      {"entry after the end", [](AtariDisk& d, auto&) { At(d, 361)[2 * 16 + 5] = 'X'; },
       "after the end"},
      {"open file", [](AtariDisk& d, auto&) { At(d, 361)[0] = 0x43; }, "open for writing"},
      {"not 'M'", [](AtariDisk& d, auto&) { At(d, 1)[0] = 0; }, "'M'"},
      {"DOS flag", [](AtariDisk& d, auto&) { At(d, 1)[14] = 2; }, "DOS.SYS"},
      {"boot runs on", [](AtariDisk& d, auto&) { At(d, 1)[20] = 0x18; }, "SEC, RTS"},
      {"jump elsewhere", [](AtariDisk& d, auto&) { At(d, 1)[7] = 0x30; }, "SEC, RTS"},
      {"total", [](AtariDisk& d, auto&) { At(d, 360)[1] = 0xC3; }, "total"},
      {"sector 721 marked free", [](AtariDisk& d, auto&) { At(d, 360)[100] |= 0x40; }, "past 720"},
  };
  for (const Fault& f : faults) {
    AtariDisk d = good;
    f.apply(d, file);
    // The default ranges apply here, so a link to sector 400 counts as outside the data files.
    const VolumeCheck c = CheckMyDosVolume(d);
    EXPECT_TRUE(Mentions(c, f.word)) << f.what << ":" << Problems(c);
  }
}

}  // namespace
}  // namespace varnok::data
