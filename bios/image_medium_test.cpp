#include "bios/image_medium.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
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

// Drive A: of `bios` holds the image at `path`, with the table in the double-density geometry
// the BIOS disk module sets.
void MountImage(EmulatedBios& bios, const std::string& path) {
  bios.AddDrive(0, 1, OpenImageMedium(path));
  varnok::ParamSaveArea save{};
  varnok::PatchDiskParams(bios, 0, 1, 18, save);
}

// A format of `track` on a PC disk without room: the file-size limit stands in for a full disk
// (it holds for root too). Its status.
int16_t FormatTrackWithoutRoom(EmulatedBios& bios, int track) {
  int16_t status = 0;
  struct rlimit old {};
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) return -1;
  struct rlimit small = old;
  small.rlim_cur = 4096;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) return -1;
  varnok::FormatTrack(bios, status, 0, static_cast<int16_t>(track));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  return status;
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
  void Mount() { MountImage(bios, Path()); }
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
  MountImage(bios, path);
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
  EXPECT_EQ(FormatTrackWithoutRoom(bios, 0), kControllerFailure);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "the failed format left a file";

  int16_t status = 0;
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
  std::string message;  // after "<path>: "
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

// What an .xfd and an .atr may be, as the refusals of other sizes say it.
const std::string kXfdSizes =
    "an .xfd image has exactly 92160 bytes (sd 720x128), 133120 (ed 1040x128), 183936 (dd "
    "720x256), 184320 (dd 720x256 with sectors 1-3 in 256-byte slots), 368256 (dsdd 1440x256) or "
    "368640 (dsdd 1440x256 with sectors 1-3 in 256-byte slots)";
const std::string kAtr128Sizes =
    "an .atr image of 128-byte sectors holds 4 to 65535 whole sectors (92160 bytes for 720)";
const std::string kAtr256Sizes =
    "an .atr image of 256-byte sectors holds 4 to 65535 sectors, sectors 1-3 as 128 bytes each "
    "(183936 bytes for 720) or in 256-byte slots (184320 for 720)";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedImages,
    testing::Values(
        RefusedCase{"short.xfd", Bytes(183935), "183935 bytes; " + kXfdSizes},
        RefusedCase{"long.xfd", Bytes(184321), "184321 bytes; " + kXfdSizes},
        RefusedCase{"sdplus.xfd", Bytes(92161), "92161 bytes; " + kXfdSizes},
        RefusedCase{"dsddplus.xfd", Bytes(368641), "368641 bytes; " + kXfdSizes},
        RefusedCase{"empty.xfd", Bytes(), "0 bytes; " + kXfdSizes},
        RefusedCase{"tiny.atr", Bytes(10), "too short for an .atr image (10 bytes)"},
        RefusedCase{"magic.atr", Atr({0x96, 0x03, 0xE8, 0x2C, 0x00, 0x01}, kDataBytes),
                    "not an .atr image (bad magic number in the header)"},
        RefusedCase{"big.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x02}, kDataBytes),
                    "sector size 512 in the header; an .atr image has 128 or 256"},
        RefusedCase{"zero.atr", Atr({0x96, 0x02, 0x80, 0x16, 0x00, 0x00}, 92160),
                    "sector size 0 in the header; an .atr image has 128 or 256"},
        // Neither 128 past a multiple of 256 (sectors 1-3 of 128 bytes) nor a multiple of 256.
        RefusedCase{"odd.atr", Atr({0x96, 0x02, 0x11, 0x2D, 0x00, 0x01}, 184592),
                    "the header gives 184592 data bytes; " + kAtr256Sizes},
        RefusedCase{"odd128.atr", Atr({0x96, 0x02, 0x81, 0x16, 0x80, 0x00}, 92176),
                    "the header gives 92176 data bytes; " + kAtr128Sizes},
        RefusedCase{"three.atr", Atr({0x96, 0x02, 0x18, 0x00, 0x80, 0x00}, 384),
                    "the header gives 384 data bytes; " + kAtr128Sizes},
        RefusedCase{"empty.atr", Atr({0x96, 0x02, 0x00, 0x00, 0x00, 0x01}, 0),
                    "the header gives 0 data bytes; " + kAtr256Sizes},
        // 65536 sectors of 128 bytes: one more than a volume can have (the file is not read).
        RefusedCase{"toomany.atr", Atr({0x96, 0x02, 0x00, 0x00, 0x80, 0x00, 0x08}, 0),
                    "the header gives 8388608 data bytes; " + kAtr128Sizes},
        RefusedCase{"toomany256.atr", Atr({0x96, 0x02, 0xE8, 0xFF, 0x00, 0x01, 0x0F}, 0),
                    "the header gives 16776832 data bytes; " + kAtr256Sizes},
        // Byte 6 holds bits 16-23 of the paragraphs: here a hard-disk volume the file is short of.
        RefusedCase{"high.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x01}, kDataBytes),
                    "183952 bytes; an .atr image of hd 4816x256 (as its header says) has exactly "
                    "1232528 bytes"},
        RefusedCase{"cut.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01}, kDataBytes - 256),
                    "183696 bytes; an .atr image of dd 720x256 (as its header says) has exactly "
                    "183952 bytes"},
        RefusedCase{"cutsingle.atr", Atr({0x96, 0x02, 0x80, 0x16, 0x80, 0x00}, 92160 - 128),
                    "92048 bytes; an .atr image of sd 720x128 (as its header says) has exactly "
                    "92176 bytes"},
        RefusedCase{"longdsdd.atr", Atr({0x96, 0x02, 0xE8, 0x59, 0x00, 0x01}, 368256 + 1),
                    "368273 bytes; an .atr image of dsdd 1440x256 (as its header says) has "
                    "exactly 368272 bytes"},
        // The header, not the file's size, tells the layouts apart; the two must agree.
        RefusedCase{"packedheader.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01}, 184320),
                    "184336 bytes; an .atr image of dd 720x256 (as its header says) has exactly "
                    "183952 bytes"},
        RefusedCase{"slottedheader.atr", Atr({0x96, 0x02, 0x00, 0x2D, 0x00, 0x01}, kDataBytes),
                    "183952 bytes; an .atr image of dd 720x256 with sectors 1-3 in 256-byte "
                    "slots (as its header says) has exactly 184336 bytes"}),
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

// Image files of every geometry. The .atr headers are the facts' table, byte for byte; the
// data part is sectors 1-3 in slots of `boot_slot` bytes, then the rest whole.
struct GeometryFile {
  const char* what;
  const char* extension;
  Bytes header;  // .atr header bytes 0-6; empty for an .xfd
  int sectors;
  int sector_bytes;
  size_t boot_slot;
  uint8_t bios_status;  // what a read in the BIOS's double-density mode answers
};

size_t DataBytesOf(const GeometryFile& f) {
  return 3 * f.boot_slot + static_cast<size_t>(f.sectors - 3) * f.sector_bytes;
}
size_t OffsetOf(const GeometryFile& f, int n) {
  return n <= 3 ? (n - 1) * f.boot_slot
                : 3 * f.boot_slot + static_cast<size_t>(n - 4) * f.sector_bytes;
}
size_t KeptOf(const GeometryFile& f, int n) { return n <= 3 ? 128 : f.sector_bytes; }
size_t SlotOf(const GeometryFile& f, int n) { return n <= 3 ? f.boot_slot : f.sector_bytes; }

Bytes GeometryImage(const GeometryFile& f, uint8_t seed) {
  Bytes data(DataBytesOf(f));
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(seed + i * 7 + i / 256) | 0x01;
  }
  if (f.header.empty()) return data;
  Bytes file = f.header;
  file.resize(16);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

const GeometryFile kDoubleDensityFiles[] = {
    {"dd_atr", ".atr", {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x00}, 720, 256, 128, kOk},
    {"dd_slots_xfd", ".xfd", {}, 720, 256, 256, kOk},
};
// A single-density disk is FM: an MFM read finds no address mark. An enhanced-density one has
// 128-byte sectors: a read of 256-byte ones finds none of that size. The first side of a
// double-sided disk is a double-density disk. A hard-disk volume is no floppy: not ready.
const GeometryFile kOtherGeometryFiles[] = {
    {"sd_atr",
     ".atr",
     {0x96, 0x02, 0x80, 0x16, 0x80, 0x00, 0x00},
     720,
     128,
     128,
     kAddressMarkNotFound},
    {"sd_xfd", ".xfd", {}, 720, 128, 128, kAddressMarkNotFound},
    {"ed_atr", ".atr", {0x96, 0x02, 0x80, 0x20, 0x80, 0x00, 0x00}, 1040, 128, 128, kSectorNotFound},
    {"ed_xfd", ".xfd", {}, 1040, 128, 128, kSectorNotFound},
    {"dsdd_atr", ".atr", {0x96, 0x02, 0xE8, 0x59, 0x00, 0x01, 0x00}, 1440, 256, 128, kOk},
    {"dsdd_slots_atr", ".atr", {0x96, 0x02, 0x00, 0x5A, 0x00, 0x01, 0x00}, 1440, 256, 256, kOk},
    {"dsdd_xfd", ".xfd", {}, 1440, 256, 128, kOk},
    {"dsdd_slots_xfd", ".xfd", {}, 1440, 256, 256, kOk},
    {"hd_4x128_atr", ".atr", {0x96, 0x02, 0x20, 0x00, 0x80, 0x00, 0x00}, 4, 128, 128, kTimeout},
    {"hd_2000x128_atr",
     ".atr",
     {0x96, 0x02, 0x80, 0x3E, 0x80, 0x00, 0x00},
     2000,
     128,
     128,
     kTimeout},
    {"hd_1000x256_slots_atr",
     ".atr",
     {0x96, 0x02, 0x80, 0x3E, 0x00, 0x01, 0x00},
     1000,
     256,
     256,
     kTimeout},
    {"hd_16384x256_atr",
     ".atr",
     {0x96, 0x02, 0xE8, 0xFF, 0x00, 0x01, 0x03},
     16384,
     256,
     128,
     kTimeout},
    {"hd_65535x256_atr",
     ".atr",
     {0x96, 0x02, 0xD8, 0xFF, 0x00, 0x01, 0x0F},
     65535,
     256,
     128,
     kTimeout},
};

class GeometryFiles : public testing::TestWithParam<GeometryFile> {
 protected:
  const GeometryFile& F() const { return GetParam(); }
  std::string Path() const { return dir.File(std::string("disk") + F().extension); }
  size_t Header() const { return F().header.empty() ? 0 : 16; }
  atari::DiskGeometry DiskGeometry() const { return {F().sectors, F().sector_bytes}; }
  // Sectors at the edges: the boot sectors, the first whole one, the middle, the end.
  std::vector<int> Samples() const {
    std::vector<int> samples = {1, 2, 3, 4};
    for (int n : {5, F().sectors / 2 + 1, F().sectors - 1, F().sectors}) {
      if (n > samples.back() && n <= F().sectors) samples.push_back(n);
    }
    return samples;
  }
  size_t At(int n) const { return Header() + OffsetOf(F(), n); }
  // The drive A: of a BIOS holding the image, with the table in the double-density geometry
  // the BIOS disk module sets.
  void Mount() { MountImage(bios, Path()); }
  TempDir dir;
  EmulatedBios bios;
};
// Files of another geometry than double density: formatting makes them double density.
class OtherGeometryFiles : public GeometryFiles {};

TEST_P(GeometryFiles, TheFileSaysItsGeometry) {
  WriteFile(Path(), GeometryImage(F(), 1));
  EXPECT_EQ(CheckImageFile(Path()), "");
  auto medium = OpenImageMedium(Path());
  EXPECT_EQ(medium->LockForRun(), "");
  const std::optional<atari::DiskGeometry> g = medium->AtariGeometry();
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->sectors, F().sectors);
  EXPECT_EQ(g->sector_bytes, F().sector_bytes);
}

TEST_P(GeometryFiles, NumberedReadGivesTheFileBytesComplemented) {
  const Bytes file = GeometryImage(F(), 2);
  WriteFile(Path(), file);
  auto medium = OpenImageMedium(Path());
  for (int n : Samples()) {
    SCOPED_TRACE(n);
    uint8_t out[256];
    std::fill(std::begin(out), std::end(out), 0x55);
    ASSERT_EQ(medium->ReadNumbered(n, out), kOk);
    for (size_t i = 0; i < KeptOf(F(), n); ++i) {
      ASSERT_EQ(out[i], static_cast<uint8_t>(~file[At(n) + i])) << i;
    }
  }
  uint8_t out[256];
  EXPECT_EQ(medium->ReadNumbered(0, out), kSectorNotFound);
  EXPECT_EQ(medium->ReadNumbered(F().sectors + 1, out), kSectorNotFound);
  EXPECT_EQ(medium->WriteNumbered(F().sectors + 1, out), kSectorNotFound);
  EXPECT_EQ(ReadFile(Path()), file);
}

TEST_P(GeometryFiles, NumberedWriteIsInTheFileAsTheAtariView) {
  WriteFile(Path(), GeometryImage(F(), 3));
  auto medium = OpenImageMedium(Path());
  for (int n : Samples()) {
    SCOPED_TRACE(n);
    const Bytes before = ReadFile(Path());
    uint8_t in[256];
    for (size_t i = 0; i < 256; ++i) in[i] = static_cast<uint8_t>(0xC3 ^ (i + n));
    ASSERT_EQ(medium->WriteNumbered(n, in), kOk);
    // Read with a separate plain read() right after the call: the bytes are there.
    const Bytes after = ReadFile(Path());
    ASSERT_EQ(after.size(), before.size());
    const size_t at = At(n);
    const size_t kept = KeptOf(F(), n);
    const size_t slot = SlotOf(F(), n);
    ASSERT_TRUE(std::equal(after.begin(), after.begin() + at, before.begin()));
    for (size_t i = 0; i < slot; ++i) {
      // The rest of a 256-byte boot slot is 00h.
      ASSERT_EQ(after[at + i], i < kept ? static_cast<uint8_t>(~in[i]) : 0x00) << i;
    }
    ASSERT_TRUE(std::equal(after.begin() + at + slot, after.end(), before.begin() + at + slot));
    uint8_t back[256] = {};
    ASSERT_EQ(medium->ReadNumbered(n, back), kOk);
    ASSERT_TRUE(std::equal(back, back + kept, in));
  }
}

TEST_P(GeometryFiles, AWriteProtectedFileRefusesNumberedWrites) {
  const bool atr = !F().header.empty();
  for (const bool by_header : {false, true}) {
    if (by_header && !atr) continue;
    SCOPED_TRACE(by_header ? "header byte 15" : "no write bits");
    Bytes file = GeometryImage(F(), 4);
    if (by_header) file[15] = 0x01;
    std::filesystem::remove(Path());
    WriteFile(Path(), file);
    if (!by_header) {
      ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
    }
    auto medium = OpenImageMedium(Path());
    uint8_t data[256] = {0x5A};
    EXPECT_EQ(medium->WriteNumbered(4, data), kWriteProtected);
    EXPECT_EQ(medium->WriteNumbered(1, data), kWriteProtected);
    EXPECT_EQ(medium->ReadNumbered(4, data), kOk);
    EXPECT_EQ(ReadFile(Path()), file);
  }
}

// Reads and writes with the table the BIOS disk module sets find what a PC controller in MFM
// finds on such a disk; a refused write leaves the file as it was.
TEST_P(GeometryFiles, TheBiosFindsWhatADoubleDensityControllerFinds) {
  const Bytes file = GeometryImage(F(), 5);
  WriteFile(Path(), file);
  Mount();
  for (auto [track, sector] : {std::pair{0, 1}, {0, 4}, {19, 18}, {39, 18}}) {
    SCOPED_TRACE(std::to_string(track) + "/" + std::to_string(sector));
    int16_t status = 0;
    SectorBuffer buffer{};
    varnok::ReadSector(bios, status, 0, track, sector, buffer);
    ASSERT_EQ(status, F().bios_status);
    if (status != 0) continue;
    const int n = 18 * track + sector;  // the first side is a double-density disk
    for (size_t i = 0; i < 256; ++i) {
      ASSERT_EQ(buffer[i], i < KeptOf(F(), n) ? file[At(n) + i] : 0x00) << i;
    }
  }
  int16_t status = 0;
  SectorBuffer data{};
  data.fill(0x5A);
  varnok::WriteSector(bios, status, 0, 1, 1, data);
  EXPECT_EQ(status, F().bios_status);
  const Bytes after = ReadFile(Path());
  if (status != 0) {
    EXPECT_EQ(after, file);
  } else {
    EXPECT_EQ(after[At(19)], 0x5A);
  }
}

TEST_P(OtherGeometryFiles, FormattingReplacesTheFileWithADoubleDensityImage) {
  const Bytes old = GeometryImage(F(), 6);
  WriteFile(Path(), old);
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(Path().c_str(), &before), 0);
  const int old_fd = open(Path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_fd, 0);
  Mount();
  ASSERT_EQ(bios.MediumOf(0)->LockForRun(), "");

  int16_t status = 0;
  varnok::FormatTrack(bios, status, 0, 0);
  ASSERT_EQ(status, 0);
  struct stat after {};
  ASSERT_EQ(stat(Path().c_str(), &after), 0);
  // A new file took the name; the old one was never written, so a kill at any moment leaves
  // one of the two whole.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u) << "the new image keeps the old one's permissions";
  Bytes old_now(old.size() + 1);
  EXPECT_EQ(pread(old_fd, old_now.data(), old_now.size(), 0), static_cast<ssize_t>(old.size()));
  old_now.resize(old.size());
  EXPECT_EQ(old_now, old) << "the old image was written";
  // The lock went with the name: the old file is free, the new one held.
  EXPECT_EQ(flock(old_fd, LOCK_EX | LOCK_NB), 0);
  close(old_fd);
  EXPECT_NE(OpenImageMedium(Path())->LockForRun().find("in use by another program"),
            std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
      << "a temporary file stayed beside the image";

  // The standard double-density image, track 0 formatted: the complement of F6h.
  const Bytes file = ReadFile(Path());
  ASSERT_EQ(file.size(), Header() + kDataBytes);
  EXPECT_EQ(CheckImageFile(Path()), "");
  if (Header() != 0) {
    EXPECT_TRUE(std::equal(kAtrHeader.begin(), kAtrHeader.end(), file.begin()));
  }
  const size_t track_end = Header() + disk::Offset(18) + 256;
  for (size_t i = Header(); i < file.size(); ++i) {
    ASSERT_EQ(file[i], i < track_end ? 0x09 : 0x00) << i;
  }
  const std::optional<atari::DiskGeometry> g = bios.MediumOf(0)->AtariGeometry();
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(*g == atari::kDoubleDensity);

  // The next track is formatted in the new image itself.
  varnok::FormatTrack(bios, status, 0, 1);
  ASSERT_EQ(status, 0);
  struct stat next {};
  ASSERT_EQ(stat(Path().c_str(), &next), 0);
  EXPECT_EQ(next.st_ino, after.st_ino);
  SectorBuffer back{};
  varnok::ReadSector(bios, status, 0, 1, 18, back);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(back[255], 0x09);
}

// A format refused before it starts (write-protected, another program's file at the name) leaves
// the file of another geometry as it is.
TEST_P(OtherGeometryFiles, AFormatThatCannotReplaceTheFileLeavesItAsItIs) {
  const Bytes old = GeometryImage(F(), 7);
  WriteFile(Path(), old);
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  Mount();
  int16_t status = 0;
  varnok::FormatTrack(bios, status, 0, 0);
  EXPECT_EQ(status, kWriteProtected);
  EXPECT_EQ(ReadFile(Path()), old);
  bios.OperationEnded();

  // The operation starts on this file; another takes the name before the format.
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  uint8_t out[256];
  bios.MediumOf(0)->ReadNumbered(4, out);
  const Bytes other = GeometryImage(F(), 8);
  WriteFile(Path() + ".new", other);
  ASSERT_EQ(rename((Path() + ".new").c_str(), Path().c_str()), 0);
  status = 0;
  varnok::FormatTrack(bios, status, 0, 0);
  EXPECT_EQ(status, kTimeout);
  EXPECT_EQ(ReadFile(Path()), other);
  EXPECT_NE(bios.OperationEnded(), "");
}

INSTANTIATE_TEST_SUITE_P(DoubleDensity, GeometryFiles, testing::ValuesIn(kDoubleDensityFiles),
                         WhatName<GeometryFile>);
INSTANTIATE_TEST_SUITE_P(Others, GeometryFiles, testing::ValuesIn(kOtherGeometryFiles),
                         WhatName<GeometryFile>);
INSTANTIATE_TEST_SUITE_P(Others, OtherGeometryFiles, testing::ValuesIn(kOtherGeometryFiles),
                         WhatName<GeometryFile>);

const GeometryFile& FileOf(const char* what) {
  for (const GeometryFile& f : kOtherGeometryFiles) {
    if (std::string(f.what) == what) return f;
  }
  ADD_FAILURE() << "no file " << what << " in the table";
  return kOtherGeometryFiles[0];
}

// Where a controller finds the Atari's sectors on the disks it reads in MFM: head 1 of a
// double-sided disk holds sectors 721-1440, cylinder 39 first; an enhanced-density disk's
// sectors are there for a read of 128-byte ones, 26 a track.
TEST(ImageMedium, ReadsFindTheSectorsWhereTheDiskHasThem) {
  struct Case {
    const char* file;
    int sector_size, last_sector;
    int cylinder, head, sector;
    int atari;  // 0: none there (04h)
  };
  const Case cases[] = {
      {"dsdd_atr", 256, 18, 0, 0, 1, 1},    {"dsdd_atr", 256, 18, 39, 0, 18, 720},
      {"dsdd_atr", 256, 18, 39, 1, 1, 721}, {"dsdd_atr", 256, 18, 39, 1, 18, 738},
      {"dsdd_atr", 256, 18, 38, 1, 1, 739}, {"dsdd_slots_xfd", 256, 18, 0, 1, 18, 1440},
      {"dsdd_atr", 256, 18, 0, 2, 1, 0},    {"dsdd_atr", 256, 18, 40, 1, 1, 0},
      {"dsdd_atr", 256, 26, 0, 1, 19, 0},   {"ed_xfd", 128, 26, 0, 0, 1, 1},
      {"ed_xfd", 128, 26, 0, 0, 26, 26},    {"ed_atr", 128, 26, 39, 0, 26, 1040},
      {"ed_xfd", 128, 27, 0, 0, 27, 0},     {"ed_xfd", 128, 26, 0, 1, 1, 0},
      {"ed_xfd", 128, 18, 0, 0, 19, 0},  // past the table's last sector
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.cylinder) + "/" +
                 std::to_string(c.head) + "/" + std::to_string(c.sector));
    const GeometryFile& f = FileOf(c.file);
    const Bytes file = GeometryImage(f, 9);
    const std::string path = dir.File(std::string("disk") + f.extension);
    WriteFile(path, file);
    auto medium = OpenImageMedium(path);
    Geometry g = kAtari;
    g.sector_size = c.sector_size;
    g.last_sector = c.last_sector;
    uint8_t out[256];
    ASSERT_EQ(medium->Read(g, c.cylinder, c.head, c.sector, out),
              c.atari == 0 ? kSectorNotFound : kOk);
    if (c.atari == 0) continue;
    const size_t at = (f.header.empty() ? 0 : 16) + OffsetOf(f, c.atari);
    for (size_t i = 0; i < static_cast<size_t>(c.sector_size); ++i) {
      const uint8_t atari = i < KeptOf(f, c.atari) ? file[at + i] : 0x00;
      ASSERT_EQ(out[i], static_cast<uint8_t>(~atari)) << i;
    }
  }
}

// The disk an 810 wrote, formatted in the double-density drive (every track, as F does): a
// standard double-density .atr, byte for byte what a first format makes.
TEST(ImageMedium, FormattingASingleDensityAtrMakesAStandardDoubleDensityAtr) {
  TempDir dir;
  const std::string path = dir.File("old.atr");
  WriteFile(path, GeometryImage(FileOf("sd_atr"), 11));
  EmulatedBios bios;
  MountImage(bios, path);
  for (int track = 0; track < 40; ++track) {
    int16_t status = 0;
    varnok::FormatTrack(bios, status, 0, track);
    ASSERT_EQ(status, 0) << track;
  }
  Bytes expected = kAtrHeader;
  expected.resize(16 + kDataBytes, 0x09);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(bios.OperationEnded(), "");
}

// The new image gets its space before it takes the name: a PC disk without room fails the
// format and leaves the old image and nothing beside it.
TEST(ImageMedium, AReformatWithoutRoomLeavesTheOldImage) {
  TempDir dir;
  const std::string path = dir.File("old.xfd");
  const Bytes old = GeometryImage(FileOf("sd_xfd"), 12);
  WriteFile(path, old);
  EmulatedBios bios;
  MountImage(bios, path);
  EXPECT_EQ(FormatTrackWithoutRoom(bios, 0), kControllerFailure);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
      << "the failed format left a file beside the image";
}

// A format of a single-density image killed at points along the way: the name leads to the old
// image or to a whole double-density one, never to a mix.
TEST(ImageMedium, AKilledReformatLeavesTheOldImageOrTheNewOne) {
  TempDir dir;
  const std::string path = dir.File("old.atr");
  const Bytes old = GeometryImage(FileOf("sd_atr"), 13);
  for (int delay_us : {0, 30, 100, 300, 1000, 3000, 10000}) {
    SCOPED_TRACE(delay_us);
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directory(dir.path);
    WriteFile(path, old);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      EmulatedBios bios;
      MountImage(bios, path);
      const char go = 'g';
      if (write(ready[1], &go, 1) != 1) _exit(2);
      int16_t status = 0;
      for (int track = 0; track < 40 && status == 0; ++track) {
        varnok::FormatTrack(bios, status, 0, track);
      }
      _exit(status == 0 ? 0 : 1);
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(delay_us));
    kill(child, SIGKILL);
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    const Bytes now = ReadFile(path);
    if (now == old) continue;
    ASSERT_EQ(CheckImageFile(path), "");
    ASSERT_EQ(now.size(), 16 + kDataBytes);
    EXPECT_TRUE(std::equal(kAtrHeader.begin(), kAtrHeader.end(), now.begin()));
  }
}

TEST(ImageMedium, AMissingFileHasNoGeometry) {
  TempDir dir;
  auto medium = OpenImageMedium(dir.File("none.atr"));
  EXPECT_FALSE(medium->AtariGeometry().has_value());
  uint8_t data[256] = {};
  EXPECT_EQ(medium->ReadNumbered(1, data), kAddressMarkNotFound);
  EXPECT_EQ(medium->WriteNumbered(1, data), kAddressMarkNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.atr")));
  // Nor has a file that is no image.
  WriteFile(dir.File("none.atr"), Bytes(1000, 0x41));
  medium->OperationEnded();
  EXPECT_FALSE(medium->AtariGeometry().has_value());
  EXPECT_EQ(medium->ReadNumbered(1, data), kMediaTypeNotFound);
  EXPECT_EQ(medium->WriteNumbered(1, data), kMediaTypeNotFound);
  EXPECT_EQ(ReadFile(dir.File("none.atr")), Bytes(1000, 0x41));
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
