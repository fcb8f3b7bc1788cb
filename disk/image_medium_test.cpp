/*
 * Checks the file-backed disk medium on .atr and .xfd images by comparing its results with the
 * bytes in the file. Tests either call the medium directly with a geometry, or mount it as drive
 * A: of an emulated BIOS and go through the varnok sector routines. The medium hands over the
 * complement of the file's bytes and the varnok routines turn it back, so their buffers match the
 * file directly. A mounted drive needs the BIOS parameter table patched to the Atari geometry
 * first; one test leaves that out to see the accesses fail.
 */
#include "disk/image_medium.h"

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

#include "disk/bios_disk.h"
#include "disk/emulated_bios.h"

namespace disk {
namespace {

using Bytes = std::vector<uint8_t>;
using varnok::SectorBuffer;

// Three sectors of 128 bytes and 717 of 256: 384 + 183552 = 183936.
constexpr size_t kDataBytes = 183936;
// The header of a 720-sector double-density .atr, byte for byte.
const Bytes kAtrHeader = {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Sectors of 256 bytes, 18 to a track, fill byte F6h. The geometry tests copy this and change
// single fields.
const Geometry kAtari = {256, 18, 0x0B, 0x18, 0xF6, 1, 1};

struct TempDir {
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string and not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "disk_test.XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken the write bit off the directory, and then its entries could not be
    // deleted, so the owner's rights come back first. The error_code overloads keep a failed
    // cleanup from throwing out of the destructor.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A file that cannot be opened gives an empty result, just as an empty file does.
Bytes ReadFile(const std::string& path) {
  Bytes out;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  uint8_t chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
  close(fd);
  return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file on return. An existing file is truncated in place and keeps its inode; a test that needs
  // a new inode has to rename or unlink.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Where the Atari's sector n starts in the data part, and how many bytes it keeps there.
size_t Offset(int n) { return n <= 3 ? (n - 1) * 128 : 384 + (n - 4) * 256; }
// Sector 3 starts at 256 and keeps 128 bytes, so sector 4 starts at 384. Sector 720 starts at 384
// + 716 * 256 = 183680 and ends exactly at kDataBytes.
size_t Kept(int n) { return n <= 3 ? 128 : 256; }
// Image sectors count from 1 through the whole disk, tracks from 0, sectors within a track from 1:
// sector 18 is track 0 sector 18, sector 19 is track 1 sector 1, sector 720 is track 39 sector 18.
int TrackOf(int n) { return (n - 1) / 18; }
int SectorOf(int n) { return (n - 1) % 18 + 1; }

// A full image whose data bytes are a pattern that differs from sector to sector.
Bytes PatternImage(bool atr, uint8_t seed) {
  Bytes data(kDataBytes);
  // i * 7 alone repeats every 256 bytes, which would make the full sectors identical. The i / 256
  // term adds 1 per block, so a read from a neighbouring sector shows up. The pattern as a whole
  // repeats after 65536 bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + i / 256);
  if (!atr) return data;
  Bytes file = kAtrHeader;
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// The extension includes its dot. The header size is also the file offset of sector 1, and 0 means
// the image is bare data.
struct Kind {
  const char* extension;
  size_t header;
};

std::string KindName(const testing::TestParamInfo<Kind>& param) {
  // Test names may not contain a dot, so it is skipped; the index keeps names apart that differ
  // only in case, as in atr0 and ATR2.
  return std::string(param.param.extension + 1) + std::to_string(param.index);
}

class ImageMediumKinds : public testing::TestWithParam<Kind> {
 protected:
  std::string Path() const { return dir.File(std::string("disk") + GetParam().extension); }
  bool Atr() const { return GetParam().header != 0; }
  // The drive A: of a BIOS holding the image, with the table in Atari geometry.
  void Mount() {
    // The image need not exist yet: the first-format test mounts before there is a file.
    bios.AddDrive(0, 1, OpenImageMedium(Path()));
    // The save area is dropped on return and nothing restores the table, so the Atari geometry
    // stays in force for the rest of the test.
    varnok::ParamSaveArea save{};
    varnok::PatchDiskParams(bios, 0, 1, 18, save);
  }
  TempDir dir;
  EmulatedBios bios;
};

TEST_P(ImageMediumKinds, ReadGivesTheFileBytesComplemented) {
  const Bytes file = PatternImage(Atr(), 1);
  WriteFile(Path(), file);
  auto medium = OpenImageMedium(Path());
  // The three short sectors, the first full ones, both sides of the first track boundary, the end
  // of track 19 and the last sector of the disk.
  for (int n : {1, 2, 3, 4, 5, 18, 19, 360, 720}) {
    SCOPED_TRACE(n);
    uint8_t out[256];
    ASSERT_EQ(medium->Read(kAtari, TrackOf(n), 0, SectorOf(n), out), kOk);
    const size_t at = GetParam().header + Offset(n);
    for (size_t i = 0; i < 256; ++i) {
      // Sectors 1-3 end after 128 bytes; the rest reads as 00h in the Atari's view.
      const uint8_t atari = i < Kept(n) ? file[at + i] : 0x00;
      // For the missing half of sectors 1-3 the caller therefore gets FFh, the complement of 00h.
      // The cast is needed because ~ works on int and would give a negative value.
      ASSERT_EQ(out[i], static_cast<uint8_t>(~atari)) << i;
    }
  }
}

TEST_P(ImageMediumKinds, CompletedWriteIsInTheFileAsTheAtariView) {
  WriteFile(Path(), PatternImage(Atr(), 2));
  Mount();
  for (int n : {1, 2, 3, 4, 360, 720}) {
    SCOPED_TRACE(n);
    const Bytes before = ReadFile(Path());
    SectorBuffer data{};
    // Adding n shifts the pattern per sector, so data left over from the previous round cannot
    // pass for this one.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC3 ^ (i + n));
    int16_t status = 0;
    varnok::WriteSector(bios, status, 0, TrackOf(n), SectorOf(n), data);
    ASSERT_EQ(status, 0);
    // Read with a separate plain read() right after the call: the bytes are there.
    const Bytes after = ReadFile(Path());
    ASSERT_EQ(after.size(), before.size());
    const size_t at = GetParam().header + Offset(n);
    // The whole file is compared, not just the sector. Sectors 1-3 have room for only 128 of the
    // 256 bytes given, and a write of all of them would run into the next sector.
    for (size_t i = 0; i < after.size(); ++i) {
      const bool inside = i >= at && i < at + Kept(n);
      ASSERT_EQ(after[i], inside ? data[i - at] : before[i]) << "file byte " << i;
    }
    SectorBuffer back{};
    varnok::ReadSector(bios, status, 0, TrackOf(n), SectorOf(n), back);
    ASSERT_EQ(status, 0);
    // The second half of a short sector is not kept anywhere, so it reads back as 0 and not as
    // what was written.
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(back[i], i < Kept(n) ? data[i] : 0) << i;
  }
}

// Root may write to a 0444 file, and this test does not skip root, so the result expected follows
// the mode bits and not a failed open.
TEST_P(ImageMediumKinds, FileWithoutWriteBitsIsWriteProtected) {
  const Bytes file = PatternImage(Atr(), 3);
  WriteFile(Path(), file);
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  Mount();
  int16_t status = 0;
  SectorBuffer data{};
  varnok::WriteSector(bios, status, 0, 1, 1, data);
  EXPECT_EQ(status, kWriteProtected);
  // Cleared before the call, so that the code left by the write cannot pass for the result of the
  // format.
  status = 0;
  varnok::FormatTrack(bios, status, 0, 1);
  EXPECT_EQ(status, kWriteProtected);
  EXPECT_EQ(ReadFile(Path()), file);
  status = 0;
  varnok::ReadSector(bios, status, 0, 1, 1, data);
  EXPECT_EQ(status, 0);
  // Giving the write bit back is noticed at the next access.
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  // The same mounted medium is used again without reopening, so the permission cannot be
  // remembered from the first access.
  varnok::WriteSector(bios, status, 0, 1, 1, data);
  EXPECT_EQ(status, 0);
}

// A missing file stands for an unformatted disk: reading, writing and verifying fail without
// creating it, and only a format does.
TEST_P(ImageMediumKinds, MissingFileIsUnformattedAndFormattingCreatesIt) {
  auto medium = OpenImageMedium(Path());
  uint8_t buffer[256] = {};
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 1, buffer), kAddressMarkNotFound);
  EXPECT_EQ(medium->Write(kAtari, 0, 0, 1, buffer), kAddressMarkNotFound);
  EXPECT_EQ(medium->Verify(kAtari, 0, 0, 1), kAddressMarkNotFound);
  EXPECT_FALSE(std::filesystem::exists(Path()));

  // The medium that has just reported the file missing is the one mounted, so the format also
  // shows that it does not hold on to that state.
  bios.AddDrive(0, 1, std::move(medium));
  varnok::ParamSaveArea save{};
  varnok::PatchDiskParams(bios, 0, 1, 18, save);
  int16_t status = 0;
  varnok::FormatTrack(bios, status, 0, 0);
  ASSERT_EQ(status, 0);
  const Bytes file = ReadFile(Path());
  ASSERT_EQ(file.size(), GetParam().header + kDataBytes);
  // For .xfd the header is 0 bytes long, so this compares an empty range and holds.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + GetParam().header, kAtrHeader.begin()));
  EXPECT_EQ(CheckImageFile(Path()), "");
  // Track 0 holds the complement of the fill byte F6h, the rest is 00h.
  const size_t track_end = GetParam().header + Offset(18) + 256;
  for (size_t i = GetParam().header; i < file.size(); ++i) {
    ASSERT_EQ(file[i], i < track_end ? 0x09 : 0x00) << i;
  }
  SectorBuffer back{};
  varnok::ReadSector(bios, status, 0, 0, 2, back);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(back[0], 0x09);
  EXPECT_EQ(back[127], 0x09);
  // Sector 2 is a short one: the fill reaches byte 127 and the rest reads as 0.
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
    // Less than the 4224 data bytes of track 0, let alone the image. Only the soft limit is
    // lowered, so an ordinary user can raise it again.
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which ends the process by default. While it is ignored,
    // the file call fails with an error that the medium can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    varnok::FormatTrack(bios, status, 0, 0);
    // Limit and handler are restored before the results are checked, so that the second format and
    // the test's own output run without them.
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
  // st_blocks counts units of 512 bytes whatever the file system's block size. A sparse file would
  // have the right st_size but too few blocks.
  EXPECT_GE(static_cast<size_t>(st.st_blocks) * 512, GetParam().header + kDataBytes)
      << "the new image has holes";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
      << "a temporary file stayed beside the image";
}

TEST_P(ImageMediumKinds, FormatFillsOneTrackWithTheComplementOfTheFillByte) {
  const Bytes before = PatternImage(Atr(), 4);
  WriteFile(Path(), before);
  Mount();
  // Set after Mount has patched the table, so this is the value in force at the format; its
  // complement is C3h.
  bios.Params()[kFormatFill] = 0x3C;
  int16_t status = 0;
  varnok::FormatTrack(bios, status, 0, 7);
  ASSERT_EQ(status, 0);
  const Bytes after = ReadFile(Path());
  ASSERT_EQ(after.size(), before.size());
  // Track 7 starts with sector 127, at 384 + 123 * 256 = 31872 in the data, and its 18 sectors are
  // all full ones.
  const size_t from = GetParam().header + Offset(7 * 18 + 1);
  const size_t to = from + 18 * 256;
  for (size_t i = 0; i < after.size(); ++i) {
    ASSERT_EQ(after[i], i >= from && i < to ? 0xC3 : before[i]) << i;
  }
}

TEST_P(ImageMediumKinds, ReplacedOrRemovedFileIsNoticedAtTheNextAccess) {
  WriteFile(Path(), PatternImage(Atr(), 5));
  auto medium = OpenImageMedium(Path());
  uint8_t out[256];
  ASSERT_EQ(medium->Read(kAtari, 0, 0, 4, out), kOk);
  const uint8_t first = out[0];

  // Another disk put in: a new file renamed over the old one (same size, new inode).
  const Bytes other = PatternImage(Atr(), 99);
  WriteFile(Path() + ".new", other);
  // A descriptor kept open on the old file would go on giving the old bytes after the rename, so
  // the medium has to notice that the path leads to another file.
  ASSERT_EQ(rename((Path() + ".new").c_str(), Path().c_str()), 0);
  ASSERT_EQ(medium->Read(kAtari, 0, 0, 4, out), kOk);
  EXPECT_EQ(out[0], static_cast<uint8_t>(~other[GetParam().header + Offset(4)]));
  EXPECT_NE(out[0], first);

  // The disk taken out, then put back.
  ASSERT_EQ(unlink(Path().c_str()), 0);
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), kAddressMarkNotFound);
  WriteFile(Path(), other);
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), kOk);

  // A file that is no image taking its place is refused and left as it is.
  WriteFile(Path(), Bytes(1000, 0x41));
  EXPECT_EQ(medium->Read(kAtari, 0, 0, 4, out), kMediaTypeNotFound);
  AddressField fields[18];
  // These fields describe a proper track, so the refusal can only come from the file. A format
  // must not turn a foreign file into an image.
  for (int i = 0; i < 18; ++i) fields[i] = {0, 0, static_cast<uint8_t>(i + 1), 1};
  EXPECT_EQ(medium->Format(kAtari, 0, 0, 18, fields), kMediaTypeNotFound);
  EXPECT_EQ(ReadFile(Path()), Bytes(1000, 0x41));
}

// Without PatchDiskParams the table does not describe the image's sectors, so even a format is
// turned down before it changes the file.
TEST_P(ImageMediumKinds, SystemTableFailsWithSectorNotFound) {
  WriteFile(Path(), PatternImage(Atr(), 6));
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
  EXPECT_EQ(ReadFile(Path()), PatternImage(Atr(), 6));
}

// The upper-case .ATR checks that the extension is matched without regard to case, also when a
// format creates the file.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageMediumKinds,
                         testing::Values(Kind{".atr", 16}, Kind{".xfd", 0}, Kind{".ATR", 16}),
                         KindName);

// The sizes go into the parameter table, while cylinder, head and sector are the address asked
// for; status is what Read, Verify and Write must all return.
struct GeometryCase {
  const char* what;
  int sector_size;
  int last_sector;
  int cylinder, head, sector;
  uint8_t status;
};

std::string GeometryName(const testing::TestParamInfo<GeometryCase>& param) {
  return param.param.what;
}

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

// The limits of table and image both count. In sector19 the table allows 19 but the image has 18
// per track; in pastLastSectorByte the image has sector 10 but the table stops at 9.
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
    GeometryName);

TEST(ImageMedium, FormatRefusesAddressFieldsTheImageCannotHold) {
  TempDir dir;
  const std::string path = dir.File("f.atr");
  auto medium = OpenImageMedium(path);
  AddressField good[18];
  // Records run from 18 down to 1, so the final successful format also shows that their order is
  // free.
  for (int i = 0; i < 18; ++i) good[i] = {3, 0, static_cast<uint8_t>(18 - i), 1};
  AddressField twice[18];
  std::copy(good, good + 18, twice);
  // Record 12 now appears twice and 13 is missing. Each bad set differs from the good one in a
  // single point, so the refusal has one possible cause.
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
  // The refusals come before the file is created.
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

// The name is also the file name, so its extension decides which format's rules apply.
struct RefusedCase {
  const char* name;
  Bytes content;
  const char* message;  // after "<path>: "
};

// Pads the first header bytes with zeros to 16 and adds zeroed data, for a file of data_bytes + 16
// bytes.
Bytes Atr(Bytes header, size_t data_bytes) {
  header.resize(data_bytes + 16);
  return header;
}

std::string RefusedName(const testing::TestParamInfo<RefusedCase>& param) {
  std::string name = param.param.name;
  // Test names may not hold a dot. The name must contain one, since the result of find is used as
  // an index unchecked.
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
  // Opening a bad file still gives a medium; the refusal comes with the access.
  EXPECT_EQ(OpenImageMedium(path)->Read(kAtari, 0, 0, 1, out), kMediaTypeNotFound);
}

// Some files break several rules, and the message expected shows which check comes first:
// single.atr also has a wrong data size but is reported for its density, and slots.atr is reported
// for its header before its file length. The length of cut.atr is 183936 - 256 + 16 = 183696.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedImages,
    testing::Values(
        RefusedCase{"short.xfd", Bytes(183935),
                    "183935 bytes; a double-density .xfd image has exactly 183936 bytes"},
        RefusedCase{"slots.xfd", Bytes(184320),
                    "184320 bytes; a double-density .xfd image has exactly 183936 bytes (this "
                    "one keeps sectors 1-3 in 256-byte slots, which is not read)"},
        RefusedCase{"tiny.atr", Bytes(10), "too short for an .atr image (10 bytes)"},
        RefusedCase{"magic.atr", Atr({0x96, 0x03, 0xE8, 0x2C, 0x00, 0x01}, kDataBytes),
                    "not an .atr image (bad magic number in the header)"},
        RefusedCase{"single.atr", Atr({0x96, 0x02, 0x80, 0x16, 0x80, 0x00}, 720 * 128),
                    "single-density image with 128-byte sectors; a double-density image "
                    "(256-byte sectors) is needed"},
        RefusedCase{"big.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x02}, kDataBytes),
                    "sector size 512 in the header; a double-density image has 256"},
        RefusedCase{"slots.atr", Atr({0x96, 0x02, 0x00, 0x2D, 0x00, 0x01}, 184320),
                    "the header gives 184320 data bytes; a 720-sector double-density image has "
                    "183936"},
        RefusedCase{"cut.atr", Atr({0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01}, kDataBytes - 256),
                    "183696 bytes; a double-density .atr image has exactly 183952 bytes"}),
    RefusedName);

// A missing file gets no complaint, because a format can still create it.
TEST(CheckImageFile, AcceptsGoodImagesAndMissingFiles) {
  TempDir dir;
  WriteFile(dir.File("a.atr"), PatternImage(true, 0));
  WriteFile(dir.File("a.xfd"), PatternImage(false, 0));
  Bytes flagged = PatternImage(true, 0);
  flagged[15] = 0x01;  // some tools keep flags in the unused header bytes
  WriteFile(dir.File("flags.atr"), flagged);
  EXPECT_EQ(CheckImageFile(dir.File("a.atr")), "");
  EXPECT_EQ(CheckImageFile(dir.File("a.xfd")), "");
  EXPECT_EQ(CheckImageFile(dir.File("flags.atr")), "");
  EXPECT_EQ(CheckImageFile(dir.File("none.atr")), "");
}

TEST(CheckImageFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string path = dir.File("folder.atr");
  // The folder carries a valid extension, so only its file type can be at fault.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(CheckImageFile(path), path + ": not a regular file");
}

// Refused permission reads as write protection, a missing file as an unformatted disk, and the
// remaining rows as a controller failure.
TEST(StatusForErrno, EveryRowOfTheTable) {
  const std::pair<int, uint8_t> rows[] = {
      {EACCES, kWriteProtected},      {EPERM, kWriteProtected},     {EROFS, kWriteProtected},
      {ENOENT, kAddressMarkNotFound}, {ENOSPC, kControllerFailure}, {EDQUOT, kControllerFailure},
      {EIO, kControllerFailure},      {EBADF, kControllerFailure}};
  for (const auto& [err, status] : rows) EXPECT_EQ(StatusForErrno(err), status) << err;
}

}  // namespace
}  // namespace disk
