#include "bios/image_medium.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "bios/host_file.h"
#include "disk/bios_disk.h"
#include "testing/files.h"

namespace disk {
namespace {

using Bytes = std::vector<uint8_t>;
using varnok::SectorBuffer;
using varnok::testing_support::ReadFile;
using varnok::testing_support::WriteFile;

constexpr size_t kDataBytes = 183936;
constexpr size_t kSlottedDataBytes = 184320;  // sectors 1-3 in 256-byte slots
// The header of a 720-sector double-density .atr, byte for byte.
const Bytes kAtrHeader = {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The same with 184320 data bytes (11520 paragraphs).
const Bytes kSlottedAtrHeader = {0x96, 0x02, 0x00, 0x2D, 0x00, 0x01, 0x00, 0,
                                 0,    0,    0,    0,    0,    0,    0,    0};

const Geometry kAtari = {256, 18, 0x0B, 0x18, 0xF6, 1, 1};

struct TempDir : varnok::testing_support::ScratchDir {
  std::string File(const std::string& name) const { return *this / name; }
};

// Where the Atari's sector n starts in the data part when sectors 1-3 take `boot_slot` bytes
// each, how many bytes of the sector it keeps there, and how many the sector takes.
size_t Offset(int n, size_t boot_slot = 128) {
  return n <= 3 ? (n - 1) * boot_slot : 3 * boot_slot + (n - 4) * 256;
}
size_t Kept(int n) { return n <= 3 ? 128 : 256; }
size_t Slot(int n, size_t boot_slot) { return n <= 3 ? boot_slot : 256; }
int TrackOf(int n) { return (n - 1) / 18; }
int SectorOf(int n) { return (n - 1) % 18 + 1; }

// A full image whose data bytes are a pattern that differs from sector to sector (and is
// nowhere 00h in the second halves of 256-byte boot slots).
Bytes PatternImage(bool atr, uint8_t seed, size_t boot_slot = 128) {
  Bytes data(boot_slot == 128 ? kDataBytes : kSlottedDataBytes);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(seed + i * 7 + i / 256) | 0x01;
  }
  if (!atr) return data;
  Bytes file = boot_slot == 128 ? kAtrHeader : kSlottedAtrHeader;
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Names a case of a table by its `what`.
template <typename Case>
std::string WhatName(const testing::TestParamInfo<Case>& param) {
  return param.param.what;
}

struct Kind {
  const char* extension;
  size_t header;
  size_t boot_slot;  // bytes each of sectors 1-3 takes in the file
};

std::string KindName(const testing::TestParamInfo<Kind>& param) {
  return std::string(param.param.extension + 1) + std::to_string(param.index);
}

class ImageMediumKinds : public testing::TestWithParam<Kind> {
 protected:
  std::string Path() const { return dir.File(std::string("disk") + GetParam().extension); }
  bool Atr() const { return GetParam().header != 0; }
  Bytes PatternImage(uint8_t seed) const {
    return disk::PatternImage(Atr(), seed, GetParam().boot_slot);
  }
  size_t Offset(int n) const { return disk::Offset(n, GetParam().boot_slot); }
  size_t Slot(int n) const { return disk::Slot(n, GetParam().boot_slot); }
  // The drive A: of a BIOS holding the image, with the table in Atari geometry.
  void Mount() {
    bios.AddDrive(0, 1, OpenImageMedium(Path()));
    varnok::ParamSaveArea save{};
    varnok::PatchDiskParams(bios, 0, 1, 18, save);
  }
  TempDir dir;
  EmulatedBios bios;
};

TEST_P(ImageMediumKinds, ReadGivesTheFileBytesComplemented) {
  const Bytes file = PatternImage(1);
  WriteFile(Path(), file);
  auto medium = OpenImageMedium(Path());
  for (int n : {1, 2, 3, 4, 5, 18, 19, 360, 720}) {
    SCOPED_TRACE(n);
    uint8_t out[256];
    ASSERT_EQ(medium->Read(kAtari, TrackOf(n), 0, SectorOf(n), out), kOk);
    const size_t at = GetParam().header + Offset(n);
    for (size_t i = 0; i < 256; ++i) {
      // Sectors 1-3 end after 128 bytes; the rest reads as 00h in the Atari's view.
      const uint8_t atari = i < Kept(n) ? file[at + i] : 0x00;
      ASSERT_EQ(out[i], static_cast<uint8_t>(~atari)) << i;
    }
  }
}

TEST_P(ImageMediumKinds, CompletedWriteIsInTheFileAsTheAtariView) {
  WriteFile(Path(), PatternImage(2));
  Mount();
  for (int n : {1, 2, 3, 4, 360, 720}) {
    SCOPED_TRACE(n);
    const Bytes before = ReadFile(Path());
    SectorBuffer data{};
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC3 ^ (i + n));
    int16_t status = 0;
    varnok::WriteSector(bios, status, 0, TrackOf(n), SectorOf(n), data);
    ASSERT_EQ(status, 0);
    // Read with a separate plain read() right after the call: the bytes are there.
    const Bytes after = ReadFile(Path());
    ASSERT_EQ(after.size(), before.size());
    const size_t at = GetParam().header + Offset(n);
    for (size_t i = 0; i < after.size(); ++i) {
      // The rest of a 256-byte boot slot is 00h, as a read of it says.
      const uint8_t expected = i < at || i >= at + Slot(n) ? before[i]
                               : i < at + Kept(n)          ? data[i - at]
                                                           : 0x00;
      ASSERT_EQ(after[i], expected) << "file byte " << i;
    }
    SectorBuffer back{};
    varnok::ReadSector(bios, status, 0, TrackOf(n), SectorOf(n), back);
    ASSERT_EQ(status, 0);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(back[i], i < Kept(n) ? data[i] : 0) << i;
  }
}

TEST_P(ImageMediumKinds, FileWithoutWriteBitsIsWriteProtected) {
  const Bytes file = PatternImage(3);
  WriteFile(Path(), file);
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  Mount();
  int16_t status = 0;
  SectorBuffer data{};
  varnok::WriteSector(bios, status, 0, 1, 1, data);
  EXPECT_EQ(status, kWriteProtected);
  status = 0;
  varnok::FormatTrack(bios, status, 0, 1);
  EXPECT_EQ(status, kWriteProtected);
  EXPECT_EQ(ReadFile(Path()), file);
  status = 0;
  varnok::ReadSector(bios, status, 0, 1, 1, data);
  EXPECT_EQ(status, 0);
  // Giving the write bit back is noticed at the next access.
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  varnok::WriteSector(bios, status, 0, 1, 1, data);
  EXPECT_EQ(status, 0);
}

struct HeaderByteCase {
  const char* what;
  int offset;  // in the .atr header
  uint8_t value;
  size_t boot_slot;
  bool write_protected;
};

class AtrHeaderBytes : public testing::TestWithParam<HeaderByteCase> {};

// Byte 15 is the write-protect tab that emulators and SIO servers keep; the other unused bytes
// are other tools' business.
TEST_P(AtrHeaderBytes, OnlyByte15WriteProtectsTheDisk) {
  const HeaderByteCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("tab.atr");
  Bytes file = PatternImage(true, 9, c.boot_slot);
  file[c.offset] = c.value;
  WriteFile(path, file);
  EmulatedBios bios;
  bios.AddDrive(0, 1, OpenImageMedium(path));
  varnok::ParamSaveArea save{};
  varnok::PatchDiskParams(bios, 0, 1, 18, save);
  const uint8_t expected = c.write_protected ? kWriteProtected : kOk;

  SectorBuffer data{};
  data.fill(0x5A);
  int16_t status = 0;
  varnok::WriteSector(bios, status, 0, 0, 1, data);
  EXPECT_EQ(status, expected);
  status = 0;
  varnok::FormatTrack(bios, status, 0, 1);
  EXPECT_EQ(status, expected);
  status = 0;
  SectorBuffer back{};
  varnok::ReadSector(bios, status, 0, 0, 1, back);
  EXPECT_EQ(status, 0);
  if (!c.write_protected) {
    EXPECT_NE(ReadFile(path), file);
    return;
  }
  EXPECT_EQ(ReadFile(path), file);  // neither the write nor the format touched it
  EXPECT_EQ(back[0], static_cast<uint8_t>(file[16]));

  // Another program clears the tab: the next operation finds it cleared.
  bios.OperationEnded();
  file[15] = 0x00;
  WriteFile(path + ".new", file);
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  varnok::WriteSector(bios, status, 0, 0, 1, data);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path)[16], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtrHeaderBytes,
                         testing::Values(HeaderByteCase{"byte15is01", 15, 0x01, 128, true},
                                         HeaderByteCase{"byte15is80Slotted", 15, 0x80, 256, true},
                                         HeaderByteCase{"byte15isFF", 15, 0xFF, 128, true},
                                         HeaderByteCase{"byte8bit5", 8, 0x20, 128, false},
                                         HeaderByteCase{"byte14", 14, 0xFF, 256, false}),
                         WhatName<HeaderByteCase>);

TEST_P(ImageMediumKinds, MissingFileIsUnformattedAndFormattingCreatesIt) {
  auto medium = OpenImageMedium(Path());
  uint8_t buffer[256] = {};
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 1, buffer), kAddressMarkNotFound);
  EXPECT_EQ(medium->Write(kAtari, 0, 0, 1, buffer), kAddressMarkNotFound);
  EXPECT_EQ(medium->Verify(kAtari, 0, 0, 1), kAddressMarkNotFound);
  EXPECT_FALSE(std::filesystem::exists(Path()));

  bios.AddDrive(0, 1, std::move(medium));
  varnok::ParamSaveArea save{};
  varnok::PatchDiskParams(bios, 0, 1, 18, save);
  int16_t status = 0;
  varnok::FormatTrack(bios, status, 0, 0);
  ASSERT_EQ(status, 0);
  const Bytes file = ReadFile(Path());
  ASSERT_EQ(file.size(), GetParam().header + kDataBytes);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + GetParam().header, kAtrHeader.begin()));
  EXPECT_EQ(CheckImageFile(Path()), "");
  // Track 0 holds the complement of the fill byte F6h, the rest is 00h; a new file has the
  // standard layout whatever kind of file the drive held before.
  const size_t track_end = GetParam().header + disk::Offset(18) + 256;
  for (size_t i = GetParam().header; i < file.size(); ++i) {
    ASSERT_EQ(file[i], i < track_end ? 0x09 : 0x00) << i;
  }
  SectorBuffer back{};
  varnok::ReadSector(bios, status, 0, 0, 2, back);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(back[0], 0x09);
  EXPECT_EQ(back[127], 0x09);
  EXPECT_EQ(back[128], 0x00);
}

// The first format reserves the whole image before it gives it a name, so a new image holds its
// blocks (no holes that a full PC disk could refuse later), and a PC disk that cannot take it
// fails the format at once: no image appears and no temporary file is left. The file-size limit
// stands in for a full disk; it holds for root too.
TEST_P(ImageMediumKinds, FirstFormatReservesTheImageOrLeavesNothing) {
  Mount();
  int16_t status = 0;
  {
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    varnok::FormatTrack(bios, status, 0, 0);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
  EXPECT_EQ(status, kControllerFailure);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "the failed format left a file";

  status = 0;
  varnok::FormatTrack(bios, status, 0, 0);
  ASSERT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), GetParam().header + kDataBytes);
  EXPECT_GE(static_cast<size_t>(st.st_blocks) * 512, GetParam().header + kDataBytes)
      << "the new image has holes";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
      << "a temporary file stayed beside the image";
}

// Track 0 keeps sectors 1-3 in their slots: 128 filled bytes each, then 00h in a 256-byte slot.
TEST_P(ImageMediumKinds, FormatFillsOneTrackWithTheComplementOfTheFillByte) {
  Bytes expected = PatternImage(4);
  WriteFile(Path(), expected);
  Mount();
  bios.Params()[kFormatFill] = 0x3C;
  for (int track : {7, 0, 39}) {
    SCOPED_TRACE(track);
    int16_t status = 0;
    varnok::FormatTrack(bios, status, 0, track);
    ASSERT_EQ(status, 0);
    for (int n = atari::AtariSector(track, 1); n <= atari::AtariSector(track, 18); ++n) {
      const size_t at = GetParam().header + Offset(n);
      for (size_t i = 0; i < Slot(n); ++i) expected[at + i] = i < Kept(n) ? 0xC3 : 0x00;
    }
    const Bytes after = ReadFile(Path());
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], expected[i]) << "file byte " << i;
  }
}

// Between operations, a file created, replaced or removed (from the shell letter, say) is the
// disk the next access finds.
TEST_P(ImageMediumKinds, ReplacedOrRemovedFileIsTheDiskOfTheNextOperation) {
  WriteFile(Path(), PatternImage(5));
  auto medium = OpenImageMedium(Path());
  uint8_t out[256];
  ASSERT_EQ(medium->Read(kAtari, 0, 0, 4, out), kOk);
  const uint8_t first = out[0];
  EXPECT_EQ(medium->OperationEnded(), "");

  // Another disk put in: a new file renamed over the old one (same size, new inode).
  const Bytes other = PatternImage(99);
  WriteFile(Path() + ".new", other);
  ASSERT_EQ(rename((Path() + ".new").c_str(), Path().c_str()), 0);
  ASSERT_EQ(medium->Read(kAtari, 0, 0, 4, out), kOk);
  EXPECT_EQ(out[0], static_cast<uint8_t>(~other[GetParam().header + Offset(4)]));
  EXPECT_NE(out[0], first);
  EXPECT_EQ(medium->OperationEnded(), "");

  // The disk taken out, then put back.
  ASSERT_EQ(unlink(Path().c_str()), 0);
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), kAddressMarkNotFound);
  EXPECT_EQ(medium->OperationEnded(), "");
  WriteFile(Path(), other);
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), kOk);

  // A file that is no image taking its place is refused and left as it is.
  WriteFile(Path(), Bytes(1000, 0x41));
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), kMediaTypeNotFound);
  AddressField fields[18];
  for (int i = 0; i < 18; ++i) fields[i] = {0, 0, static_cast<uint8_t>(i + 1), 1};
  EXPECT_EQ(medium->Format(kAtari, 0, 0, 18, fields), kMediaTypeNotFound);
  EXPECT_EQ(ReadFile(Path()), Bytes(1000, 0x41));
}

// Within an operation every access works on the file the first one found (or on none): when
// another file takes the name, the file is removed, or a file appears where there was none, the
// rest of the operation is 80h, the file that has the name then is never written, and the end
// of the operation says what happened. The next operation works on that file.
TEST_P(ImageMediumKinds, AFileThatTakesTheNameDuringAnOperationIsLeftAsItIs) {
  struct Case {
    const char* what;
    bool image_at_start;
    bool removed;  // else another image takes the name
    const char* message;
  };
  const Case cases[] = {
      {"renamed over", true, false, " was replaced or removed during the operation"},
      {"removed", true, true, " was replaced or removed during the operation"},
      {"made where there was none", false, false,
       " was created by another program during the operation"},
  };
  AddressField fields[18];
  for (int i = 0; i < 18; ++i) fields[i] = {0, 0, static_cast<uint8_t>(i + 1), 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path());
    if (c.image_at_start) WriteFile(Path(), PatternImage(5));
    auto medium = OpenImageMedium(Path());
    uint8_t out[256] = {};
    ASSERT_EQ(medium->Read(kAtari, 0, 0, 4, out), c.image_at_start ? kOk : kAddressMarkNotFound);

    const Bytes other = PatternImage(99);
    if (c.removed) {
      ASSERT_EQ(unlink(Path().c_str()), 0);
    } else {
      WriteFile(Path() + ".new", other);
      ASSERT_EQ(rename((Path() + ".new").c_str(), Path().c_str()), 0);
    }
    EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), kTimeout);
    EXPECT_EQ(medium->Write(kAtari, 0, 0, 5, out), kTimeout);
    EXPECT_EQ(medium->Verify(kAtari, 0, 0, 4), kTimeout);
    EXPECT_EQ(medium->Format(kAtari, 1, 0, 18, fields), kTimeout);
    if (c.removed) {
      EXPECT_FALSE(std::filesystem::exists(Path())) << "the removed image came back";
    } else {
      EXPECT_EQ(ReadFile(Path()), other) << "the file that took the name was written";
    }
    EXPECT_EQ(medium->OperationEnded(),
              Path() + c.message +
                  ": the rest of the operation was refused (not ready, 80h), and the file that "
                  "has the name now was left as it is.");
    EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), c.removed ? kAddressMarkNotFound : kOk);
    EXPECT_EQ(medium->OperationEnded(), "");
  }
}

TEST_P(ImageMediumKinds, SystemTableFailsWithSectorNotFound) {
  WriteFile(Path(), PatternImage(6));
  bios.AddDrive(0, 1, OpenImageMedium(Path()));  // table left as the system has it
  int16_t status = 0;
  SectorBuffer buffer{};
  varnok::ReadSector(bios, status, 0, 0, 1, buffer);
  EXPECT_EQ(status, kSectorNotFound);
  status = 0;
  varnok::WriteSector(bios, status, 0, 0, 1, buffer);
  EXPECT_EQ(status, kSectorNotFound);
  status = 0;
  varnok::FormatTrack(bios, status, 0, 0);
  EXPECT_EQ(status, kSectorNotFound);
  EXPECT_EQ(ReadFile(Path()), PatternImage(6));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageMediumKinds,
                         testing::Values(Kind{".atr", 16, 128}, Kind{".xfd", 0, 128},
                                         Kind{".ATR", 16, 128}, Kind{".atr", 16, 256},
                                         Kind{".xfd", 0, 256}),
                         KindName);

struct GeometryCase {
  const char* what;
  int sector_size;
  int last_sector;
  int cylinder, head, sector;
  uint8_t status;
};

class ImageGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(ImageGeometry, EveryAccessChecksTheTablesGeometry) {
  const GeometryCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("g.xfd"), PatternImage(false, 7));
  auto medium = OpenImageMedium(dir.File("g.xfd"));
  Geometry g = kAtari;
  g.sector_size = c.sector_size;
  g.last_sector = c.last_sector;
  uint8_t buffer[1024] = {};
  EXPECT_EQ(medium->Read(g, c.cylinder, c.head, c.sector, buffer), c.status);
  EXPECT_EQ(medium->Verify(g, c.cylinder, c.head, c.sector), c.status);
  EXPECT_EQ(medium->Write(g, c.cylinder, c.head, c.sector, buffer), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageGeometry,
    testing::Values(GeometryCase{"first", 256, 18, 0, 0, 1, kOk},
                    GeometryCase{"last", 256, 18, 39, 0, 18, kOk},
                    GeometryCase{"sector0", 256, 18, 0, 0, 0, kSectorNotFound},
                    GeometryCase{"sector19", 256, 19, 0, 0, 19, kSectorNotFound},
                    GeometryCase{"pastLastSectorByte", 256, 9, 0, 0, 10, kSectorNotFound},
                    GeometryCase{"cylinder40", 256, 18, 40, 0, 1, kSectorNotFound},
                    GeometryCase{"head1", 256, 18, 0, 1, 1, kSectorNotFound},
                    GeometryCase{"size512", 512, 18, 0, 0, 1, kSectorNotFound},
                    GeometryCase{"size128", 128, 18, 0, 0, 1, kSectorNotFound}),
    WhatName<GeometryCase>);

TEST(ImageMedium, FormatRefusesAddressFieldsTheImageCannotHold) {
  TempDir dir;
  const std::string path = dir.File("f.atr");
  auto medium = OpenImageMedium(path);
  AddressField good[18];
  for (int i = 0; i < 18; ++i) good[i] = {3, 0, static_cast<uint8_t>(18 - i), 1};
  AddressField twice[18];
  std::copy(good, good + 18, twice);
  twice[5].record = twice[6].record;
  AddressField size_code[18];
  std::copy(good, good + 18, size_code);
  size_code[0].size_code = 2;
  AddressField cylinder[18];
  std::copy(good, good + 18, cylinder);
  cylinder[17].cylinder = 4;
  EXPECT_EQ(medium->Format(kAtari, 3, 0, 17, good), kBadCommand);
  EXPECT_EQ(medium->Format(kAtari, 3, 0, 18, twice), kBadCommand);
  EXPECT_EQ(medium->Format(kAtari, 3, 0, 18, size_code), kBadCommand);
  EXPECT_EQ(medium->Format(kAtari, 3, 0, 18, cylinder), kBadCommand);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(medium->Format(kAtari, 3, 0, 18, good), kOk);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(ImageMedium, FormatInAFolderThatRefusesWritingIsWriteProtected) {
  if (geteuid() == 0) GTEST_SKIP() << "root may create files in any folder";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
  auto medium = OpenImageMedium(dir.File("new.atr"));
  AddressField fields[18];
  for (int i = 0; i < 18; ++i) fields[i] = {0, 0, static_cast<uint8_t>(i + 1), 1};
  EXPECT_EQ(medium->Format(kAtari, 0, 0, 18, fields), kWriteProtected);
}

struct RefusedCase {
  const char* name;
  Bytes content;
  const char* message;  // after "<path>: "
};

Bytes Atr(Bytes header, size_t data_bytes) {
  header.resize(data_bytes + 16);
  return header;
}

std::string RefusedName(const testing::TestParamInfo<RefusedCase>& param) {
  std::string name = param.param.name;
  name[name.find('.')] = '_';
  return name;
}

class RefusedImages : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedImages, CheckNamesTheFileAndTheFault) {
  TempDir dir;
  const std::string path = dir.File(GetParam().name);
  WriteFile(path, GetParam().content);
  EXPECT_EQ(CheckImageFile(path), path + ": " + GetParam().message);
  // The medium does not take it for a disk either.
  uint8_t out[256];
  EXPECT_EQ(OpenImageMedium(path)->Read(kAtari, 0, 0, 1, out), kMediaTypeNotFound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedImages,
    testing::Values(
        RefusedCase{"short.xfd", Bytes(183935),
                    "183935 bytes; a double-density .xfd image has exactly 183936 bytes (or "
                    "184320 bytes with sectors 1-3 in 256-byte slots)"},
        RefusedCase{"long.xfd", Bytes(184321),
                    "184321 bytes; a double-density .xfd image has exactly 183936 bytes (or "
                    "184320 bytes with sectors 1-3 in 256-byte slots)"},
        RefusedCase{"tiny.atr", Bytes(10), "too short for an .atr image (10 bytes)"},
        RefusedCase{"magic.atr", Atr({0x96, 0x03, 0xE8, 0x2C, 0x00, 0x01}, kDataBytes),
                    "not an .atr image (bad magic number in the header)"},
        RefusedCase{"single.atr", Atr({0x96, 0x02, 0x80, 0x16, 0x80, 0x00}, 720 * 128),
                    "single-density image (720 sectors of 128 bytes); a double-density image "
                    "(256-byte sectors) is needed"},
        RefusedCase{"enhanced.atr", Atr({0x96, 0x02, 0x80, 0x20, 0x80, 0x00}, 1040 * 128),
                    "enhanced-density image (1040 sectors of 128 bytes); a double-density "
                    "image (256-byte sectors) is needed"},
        RefusedCase{"small.atr", Atr({0x96, 0x02, 0x00, 0x08, 0x80, 0x00}, 256 * 128),
                    "image with 128-byte sectors; a double-density image (256-byte sectors) "
                    "is needed"},
        RefusedCase{"big.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x02}, kDataBytes),
                    "sector size 512 in the header; a double-density image has 256"},
        RefusedCase{"odd.atr", Atr({0x96, 0x02, 0x10, 0x2D, 0x00, 0x01}, 184576),
                    "the header gives 184576 data bytes; a 720-sector double-density image has "
                    "183936 (or 184320 with sectors 1-3 in 256-byte slots)"},
        RefusedCase{"high.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x01}, kDataBytes),
                    "the header gives 1232512 data bytes; a 720-sector double-density image "
                    "has 183936 (or 184320 with sectors 1-3 in 256-byte slots)"},
        RefusedCase{"cut.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01}, kDataBytes - 256),
                    "183696 bytes; a double-density .atr image has exactly 183952 bytes"},
        // The header, not the file's size, tells the layouts apart; the two must agree.
        RefusedCase{"packedheader.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01}, 184320),
                    "184336 bytes; a double-density .atr image has exactly 183952 bytes"},
        RefusedCase{"slottedheader.atr", Atr({0x96, 0x02, 0x00, 0x2D, 0x00, 0x01}, kDataBytes),
                    "183952 bytes; a double-density .atr image with sectors 1-3 in 256-byte "
                    "slots has exactly 184336 bytes"}),
    RefusedName);

TEST(CheckImageFile, AcceptsGoodImagesAndMissingFiles) {
  TempDir dir;
  WriteFile(dir.File("a.atr"), PatternImage(true, 0));
  WriteFile(dir.File("a.xfd"), PatternImage(false, 0));
  WriteFile(dir.File("slots.atr"), PatternImage(true, 0, 256));
  WriteFile(dir.File("slots.xfd"), PatternImage(false, 0, 256));
  Bytes flagged = PatternImage(true, 0);
  flagged[8] = 0x20;   // some tools keep flags in the unused header bytes
  flagged[15] = 0x01;  // a write-protected disk is still a disk
  WriteFile(dir.File("flags.atr"), flagged);
  EXPECT_EQ(CheckImageFile(dir.File("a.atr")), "");
  EXPECT_EQ(CheckImageFile(dir.File("a.xfd")), "");
  EXPECT_EQ(CheckImageFile(dir.File("slots.atr")), "");
  EXPECT_EQ(CheckImageFile(dir.File("slots.xfd")), "");
  EXPECT_EQ(CheckImageFile(dir.File("flags.atr")), "");
  EXPECT_EQ(CheckImageFile(dir.File("none.atr")), "");
}

TEST(CheckImageFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string path = dir.File("folder.atr");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(CheckImageFile(path), path + ": not a regular file");
}

TEST(StatusForErrno, EveryRowOfTheTable) {
  const std::pair<int, uint8_t> rows[] = {
      {EACCES, kWriteProtected},      {EPERM, kWriteProtected},     {EROFS, kWriteProtected},
      {ENOENT, kAddressMarkNotFound}, {ENOSPC, kControllerFailure}, {EDQUOT, kControllerFailure},
      {EIO, kControllerFailure},      {EBADF, kControllerFailure}};
  for (const auto& [err, status] : rows) EXPECT_EQ(StatusForErrno(err), status) << err;
}

}  // namespace
}  // namespace disk
