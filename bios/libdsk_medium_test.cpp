#include "bios/libdsk_medium.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "bios/libdsk_translation.h"
#include "disk/bios_disk.h"
#include "runtime/signals.h"
#include "testing/files.h"

namespace disk {
namespace {

using Bytes = std::vector<uint8_t>;
using varnok::SectorBuffer;
using varnok::testing_support::ReadFile;
using varnok::testing_support::WriteFile;

struct TempDir : varnok::testing_support::ScratchDir {
  std::string File(const std::string& name) const { return *this / name; }
  // The names in the folder: a copy left behind shows here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

SectorBuffer Pattern(uint8_t seed) {
  SectorBuffer b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + 37 * i + i / 7);
  return b;
}

SectorBuffer Complemented(const SectorBuffer& b) {
  SectorBuffer out{};
  for (size_t i = 0; i < b.size(); ++i) out[i] = static_cast<uint8_t>(~b[i]);
  return out;
}

LibDskTarget Target(const std::string& spec) {
  auto target = LibDskTargetFor(spec);
  EXPECT_TRUE(target.has_value()) << spec;
  return target.value_or(LibDskTarget{spec, {"imd"}, "imd"});
}

// Drive A: (a 360k drive) holding the LibDsk medium, with the table in Atari mode as the mode
// switch leaves it.
struct Drive {
  explicit Drive(const std::string& spec, uint8_t dasd_type = 1) {
    bios.AddDrive(0, 1, OpenLibDskMedium(Target(spec)));
    varnok::PatchDiskParams(bios, 0, dasd_type, 18, save);
  }
  int16_t Format(int16_t track) {
    int16_t status = 0;
    varnok::FormatTrack(bios, status, 0, track);
    return status;
  }
  int16_t FormatAll() {
    for (int16_t track = 0; track < 40; ++track) {
      if (int16_t status = Format(track)) return status;
    }
    return 0;
  }
  int16_t Write(int16_t track, int16_t sector, SectorBuffer data) {
    int16_t status = 0;
    varnok::WriteSector(bios, status, 0, track, sector, data);
    return status;
  }
  int16_t Read(int16_t track, int16_t sector, SectorBuffer& data) {
    int16_t status = 0;
    varnok::ReadSector(bios, status, 0, track, sector, data);
    return status;
  }
  EmulatedBios bios;
  varnok::ParamSaveArea save{};
};

// The image as LibDsk itself reads it, bypassing the medium.
struct Image {
  Image(const std::string& path, const char* type) {
    err = dsk_open(&drv, path.c_str(), type, nullptr);
    geom = LibDskGeometry(Geometry{256, 18, 0x0B, 0x18, 0xF6, 1, 1});
  }
  ~Image() {
    if (drv != nullptr) dsk_close(&drv);
  }
  std::vector<DSK_FORMAT> TrackIds(int cylinder) {
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    std::vector<DSK_FORMAT> out;
    if (dsk_ptrackids(drv, &geom, cylinder, 0, &count, &ids) == DSK_ERR_OK)
      out.assign(ids, ids + count);
    if (ids != nullptr) dsk_free(ids);
    return out;
  }
  Bytes Sector(int cylinder, int sector) {
    Bytes b(256);
    EXPECT_EQ(dsk_pread(drv, &geom, b.data(), cylinder, 0, sector), DSK_ERR_OK);
    return b;
  }
  DSK_PDRIVER drv = nullptr;
  dsk_err_t err;
  DSK_GEOMETRY geom;
};

// A tiny ImageDisk file: track 0 with sectors 1 (good data), 2 (data unreadable) and 3 (data
// with a CRC error), 256 bytes each.
Bytes FlawedImd() {
  const std::string header = "IMD 1.18: 01/01/2000 00:00:00\r\n\x1a";
  Bytes imd(header.begin(), header.end());
  const Bytes track = {5, 0, 0, 3, 1, 1, 2, 3};  // 250k MFM, cyl 0, head 0, 3 sectors, 256 bytes
  imd.insert(imd.end(), track.begin(), track.end());
  imd.push_back(1);  // normal data follows
  imd.insert(imd.end(), 256, 0x42);
  imd.push_back(0);  // data unavailable
  imd.push_back(6);  // compressed data with a data error
  imd.push_back(0x55);
  return imd;
}

TEST(LibDskErrors, EveryRowOfTheTable) {
  struct Row {
    dsk_err_t err;
    uint8_t status;
  };
  const Row rows[] = {
      {DSK_ERR_OK, 0x00},
      {DSK_ERR_NOADDR, 0x04},
      {DSK_ERR_NODATA, 0x02},
      {DSK_ERR_RDONLY, 0x03},
      {DSK_ERR_DATAERR, 0x10},
      {DSK_ERR_NOTRDY, 0x80},
      {DSK_ERR_SEEKFAIL, 0x40},
      {DSK_ERR_CTRLR, 0x20},
      {DSK_ERR_OVERRUN, 0x08},
      {DSK_ERR_CHANGED, 0x06},
      // anything else is a controller failure
      {DSK_ERR_NOTME, 0x20},
      {DSK_ERR_SYSERR, 0x20},
      {DSK_ERR_NOTIMPL, 0x20},
      {DSK_ERR_MISMATCH, 0x20},
      {DSK_ERR_BADFMT, 0x20},
      {DSK_ERR_ECHECK, 0x20},
      {DSK_ERR_TIMEOUT, 0x20},
      {DSK_ERR_UNKNOWN, 0x20},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StatusForDskError(row.err), row.status) << "LibDsk error " << row.err;
  }
}

// The codes LibDsk's drivers really give reach the BIOS's caller translated.
TEST(LibDskErrors, FlawsOfAnImageReachTheBiosAsTheirCodes) {
  TempDir dir;
  WriteFile(dir.File("flawed.imd"), FlawedImd());
  Drive a(dir.File("flawed.imd"));
  SectorBuffer b{};
  EXPECT_EQ(a.Read(0, 1, b), 0);
  EXPECT_EQ(b[0], 0xBD);             // stored 42h, complemented by the BIOS disk module
  EXPECT_EQ(a.Read(0, 2, b), 0x02);  // DSK_ERR_NODATA: no data address mark
  EXPECT_EQ(a.Read(0, 3, b), 0x10);  // DSK_ERR_DATAERR
  EXPECT_EQ(a.Read(0, 4, b), 0x04);  // no such ID on the track
  EXPECT_EQ(a.Read(1, 1, b), 0x04);  // a track the image does not have
}

TEST(LibDskGeometry, ComesFromTheTableAndTheDasdType) {
  const Geometry atari{256, 18, 0x0B, 0x18, 0xF6, 1, 1};
  const DSK_GEOMETRY g = LibDskGeometry(atari);
  EXPECT_EQ(g.dg_secsize, 256u);
  EXPECT_EQ(g.dg_sectors, 18u);
  EXPECT_EQ(g.dg_secbase, 1u);
  EXPECT_EQ(g.dg_cylinders, 40u);
  EXPECT_EQ(g.dg_heads, 1u);
  EXPECT_EQ(g.dg_rwgap, 0x0B);
  EXPECT_EQ(g.dg_fmtgap, 0x18);
  EXPECT_EQ(g.dg_fm, RECMODE_MFM);    // MFM, and LibDsk's complement flag off
  EXPECT_EQ(g.dg_datarate, RATE_SD);  // 250 kbit/s: a 360k disk in a 360k drive
  EXPECT_FALSE(MediaFor(1, 1).double_step);

  Geometry in_hd_drive = atari;
  in_hd_drive.dasd_type = 2;
  in_hd_drive.drive_type = 2;
  EXPECT_EQ(LibDskGeometry(in_hd_drive).dg_datarate, RATE_DD);  // 300 kbit/s in a 1.2M drive
  EXPECT_TRUE(MediaFor(2, 2).double_step);                      // 40 tracks on the drive's 80

  const Geometry system{512, 9, 0x2A, 0x50, 0xF6, 1, 1};
  EXPECT_EQ(LibDskGeometry(system).dg_secsize, 512u);
  EXPECT_EQ(LibDskGeometry(system).dg_sectors, 9u);
}

// A format of every track onto a new image, as menu letter F makes it, for each image type.
class NewImage : public ::testing::TestWithParam<const char*> {};

TEST_P(NewImage, FormatLaysTheTracksOutInTheInterleaveOrderAndAppearsWhenTheOperationEnds) {
  TempDir dir;
  const std::string path = dir.File(std::string("disk.") + GetParam());
  Drive a(path);
  ASSERT_EQ(a.FormatAll(), 0);
  EXPECT_FALSE(std::filesystem::exists(path)) << "the image appears only when the format ends";
  a.bios.OperationEnded();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{std::string("disk.") + GetParam()});

  Image image(path, GetParam());
  ASSERT_EQ(image.err, DSK_ERR_OK);
  for (int track = 0; track < 40; ++track) {
    std::vector<DSK_FORMAT> ids = image.TrackIds(track);
    ASSERT_EQ(ids.size(), 18u) << "track " << track;
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(ids[i].fmt_sector, varnok::kInterleaveTable[i])
          << "track " << track << " slot " << i;
      EXPECT_EQ(ids[i].fmt_cylinder, static_cast<dsk_pcyl_t>(track));
      EXPECT_EQ(ids[i].fmt_head, 0u);
      EXPECT_EQ(ids[i].fmt_secsize, 256u);
    }
  }
  EXPECT_EQ(image.Sector(39, 13), Bytes(256, 0xF6));  // the table's fill byte, as stored
}

INSTANTIATE_TEST_SUITE_P(IdTypes, NewImage, ::testing::Values("imd", "edsk", "dsk"));

TEST(LibDskMedium, SectorsAreStoredComplementedAndSavedWhenTheOperationEnds) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  {
    Drive a(path);
    ASSERT_EQ(a.FormatAll(), 0);
    a.bios.OperationEnded();
  }
  const Bytes formatted = ReadFile(path);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  Drive a(path);
  const SectorBuffer data = Pattern(3);
  ASSERT_EQ(a.Write(5, 7, data), 0);
  SectorBuffer back{};
  ASSERT_EQ(a.Read(5, 7, back), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadFile(path), formatted) << "the image changes only when the operation has ended";
  EXPECT_EQ(dir.Names().size(), 2u) << "the writes go to a copy beside the image";

  a.bios.OperationEnded();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"disk.imd"});
  Image image(path, "imd");
  ASSERT_EQ(image.err, DSK_ERR_OK);
  const SectorBuffer stored = Complemented(data);
  EXPECT_EQ(image.Sector(5, 7), Bytes(stored.begin(), stored.end()));
  EXPECT_EQ(image.Sector(5, 8), Bytes(256, 0xF6));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode) << "the saved image keeps the permissions";

  // An operation that only reads leaves the file alone: same inode, no copy.
  ASSERT_EQ(a.Read(5, 7, back), 0);
  EXPECT_EQ(back, data);
  a.bios.OperationEnded();
  struct stat read_only {};
  ASSERT_EQ(stat(path.c_str(), &read_only), 0);
  EXPECT_EQ(read_only.st_ino, after.st_ino);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"disk.imd"});
}

TEST(LibDskMedium, ASaveThatFailsIsReportedAndKeepsTheChangesInTheCopy) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  {
    Drive a(path);
    ASSERT_EQ(a.Format(0), 0);
    a.bios.OperationEnded();
  }
  Drive a(path);
  ASSERT_EQ(a.Write(0, 6, Pattern(5)), 0);
  // Something takes the image's place that a rename cannot replace: a folder with a file in it.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  WriteFile(path + "/keep", {1});
  const std::string problem = a.bios.OperationEnded();
  ASSERT_NE(problem, "");
  EXPECT_NE(problem.find(path), std::string::npos) << problem;
  std::string copy;
  for (const std::string& name : dir.Names()) {
    if (name != "disk.imd") copy = dir.File(name);
  }
  ASSERT_NE(copy, "") << "the written copy stays";
  EXPECT_NE(problem.find(copy), std::string::npos) << problem;
  Image kept(copy, "imd");
  ASSERT_EQ(kept.err, DSK_ERR_OK);
  const SectorBuffer stored = Complemented(Pattern(5));
  EXPECT_EQ(kept.Sector(0, 6), Bytes(stored.begin(), stored.end()));
}

// The file-size limit (ulimit -f) stops the working copy: the write fails, and the end of the
// operation says the image was not changed, as it was not.
TEST(LibDskMedium, AWorkingCopyThatCannotBeMadeFailsTheWritesAndLeavesTheImage) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  {
    Drive a(path);
    ASSERT_EQ(a.Format(0), 0);
    ASSERT_EQ(a.bios.OperationEnded(), "");
  }
  const Bytes before = ReadFile(path);
  Drive a(path);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit unlimited = limit;
  limit.rlim_cur = 16;
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int16_t status = a.Write(0, 6, Pattern(5));
  setrlimit(RLIMIT_FSIZE, &unlimited);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, kControllerFailure);
  const std::string problem = a.bios.OperationEnded();
  EXPECT_EQ(problem, "The image " + path +
                         " was not changed: no working copy of it could be made beside it (" +
                         std::strerror(EFBIG) +
                         "), so its writes failed. It keeps what it held before.");
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"disk.imd"});
  // Said of that operation only.
  EXPECT_EQ(a.bios.OperationEnded(), "");
}

TEST(LibDskMedium, AnImageReachedThroughASymbolicLinkIsSavedWhereItLies) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("images"));
  const std::string image = dir.File("images/disk.imd");
  {
    Drive a(image);
    ASSERT_EQ(a.Format(0), 0);
    a.bios.OperationEnded();
  }
  std::filesystem::create_symlink(image, dir.File("link.imd"));
  Drive a(dir.File("link.imd"));
  ASSERT_EQ(a.Write(0, 6, Pattern(4)), 0);
  a.bios.OperationEnded();
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.imd")));
  Image saved(image, "imd");
  ASSERT_EQ(saved.err, DSK_ERR_OK);
  const SectorBuffer stored = Complemented(Pattern(4));
  EXPECT_EQ(saved.Sector(0, 6), Bytes(stored.begin(), stored.end()));
}

TEST(LibDskMedium, TheSystemsTableFindsNoSectorOnAnAtariDisk) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  Drive a(path);
  ASSERT_EQ(a.FormatAll(), 0);
  a.bios.OperationEnded();
  const Bytes formatted = ReadFile(path);

  varnok::RestoreDiskParams(a.bios, 0, 1, a.save);  // 512-byte sectors, 9 per track
  ASSERT_EQ(a.bios.Params()[kSectorSizeCode], 2);
  SectorBuffer b = Pattern(1);
  EXPECT_EQ(a.Read(0, 1, b), 0x04);
  EXPECT_EQ(a.Write(0, 1, Pattern(1)), 0x04);
  std::vector<uint8_t> big(512);
  EXPECT_EQ(a.bios.VerifySectors(0, 3, 0, 9, 1), 0x04);
  EXPECT_EQ(a.bios.ReadSectors(0, 3, 0, 9, 1, big.data()), 0x04);
  a.bios.OperationEnded();
  EXPECT_EQ(ReadFile(path), formatted);
}

TEST(LibDskMedium, PlacesOutsideTheGeometryAreSectorNotFound) {
  TempDir dir;
  Drive a(dir.File("disk.imd"));
  ASSERT_EQ(a.Format(0), 0);
  struct Place {
    uint8_t cylinder, head, sector;
  };
  std::vector<uint8_t> buf(256);
  for (const Place& at : {Place{0, 0, 19}, Place{0, 0, 0}, Place{0, 1, 1}, Place{40, 0, 1},
                          Place{1, 0, 1}}) {  // the last: a track not formatted
    SCOPED_TRACE(testing::Message()
                 << int(at.cylinder) << "/" << int(at.head) << "/" << int(at.sector));
    EXPECT_EQ(a.bios.ReadSectors(0, at.cylinder, at.head, at.sector, 1, buf.data()), 0x04);
    EXPECT_EQ(a.bios.WriteSectors(0, at.cylinder, at.head, at.sector, 1, buf.data()), 0x04);
  }
  a.bios.Params()[kLastSector] = 9;  // byte 4 ends the track early
  EXPECT_EQ(a.bios.ReadSectors(0, 0, 0, 10, 1, buf.data()), 0x04);
  EXPECT_EQ(a.bios.ReadSectors(0, 0, 0, 9, 1, buf.data()), 0x00);
}

TEST(LibDskMedium, AnImageWithoutWritePermissionBitsIsWriteProtected) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  {
    Drive a(path);
    ASSERT_EQ(a.FormatAll(), 0);
    ASSERT_EQ(a.Write(2, 2, Pattern(9)), 0);
    a.bios.OperationEnded();
  }
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const Bytes before = ReadFile(path);
  Drive a(path);
  EXPECT_EQ(a.Write(2, 2, Pattern(1)), 0x03);
  EXPECT_EQ(a.Format(2), 0x03);
  SectorBuffer b{};
  EXPECT_EQ(a.Read(2, 2, b), 0);
  EXPECT_EQ(b, Pattern(9));
  a.bios.OperationEnded();
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"disk.imd"});
}

TEST(LibDskMedium, AMissingImageIsAnUnformattedDiskUntilFormatted) {
  TempDir dir;
  const std::string path = dir.File("none.imd");
  Drive a(path);
  SectorBuffer b{};
  EXPECT_EQ(a.Read(0, 1, b), 0x02);
  EXPECT_EQ(a.Write(0, 1, Pattern(2)), 0x02);
  a.bios.OperationEnded();
  EXPECT_TRUE(dir.Names().empty()) << "neither a read nor a write makes an image";
}

TEST(LibDskMedium, AnImageReplacedBetweenOperationsIsTheDiskReadNext) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  const std::string other = dir.File("other.imd");
  for (const auto& [file, seed] : {std::pair{path, 1}, std::pair{other, 2}}) {
    Drive d(file);
    ASSERT_EQ(d.Format(0), 0);
    ASSERT_EQ(d.Write(0, 4, Pattern(uint8_t(seed))), 0);
    d.bios.OperationEnded();
  }
  Drive a(path);
  SectorBuffer b{};
  ASSERT_EQ(a.Read(0, 4, b), 0);
  EXPECT_EQ(b, Pattern(1));
  a.bios.OperationEnded();
  ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);  // a disk change from the shell
  ASSERT_EQ(a.Read(0, 4, b), 0);
  EXPECT_EQ(b, Pattern(2));
}

// An operation works on the image it started with (or on none): a file that another program
// renames over the image, or makes where there was none, is never written or replaced, whether
// it comes before the next access (80h from then on) or just before the save. The changes stay
// in the copy, the end of the operation says so, and the next operation reads the other file.
TEST(LibDskMedium, AFileThatTakesTheNameDuringAnOperationIsLeftAsItIs) {
  struct Case {
    const char* what;
    bool image_at_start;
    bool before_next_access;  // else after the operation's last access, before its save
    const char* happened;
  };
  const Case cases[] = {
      {"renamed over during a write", true, true, " was replaced or removed"},
      {"renamed over before the save", true, false, " was replaced or removed"},
      {"made during a first format", false, true, " was created by another program"},
      {"made before the first save", false, false, " was created by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("disk.imd");
    const std::string theirs = dir.File("theirs.imd");
    for (const auto& [file, seed] : {std::pair{path, 1}, std::pair{theirs, 2}}) {
      if (file == path && !c.image_at_start) continue;
      Drive d(file);
      ASSERT_EQ(d.Format(0), 0);
      ASSERT_EQ(d.Write(0, 4, Pattern(uint8_t(seed))), 0);
      d.bios.OperationEnded();
    }
    const Bytes their_bytes = ReadFile(theirs);

    Drive a(path);
    if (!c.image_at_start) {
      ASSERT_EQ(a.Format(0), 0);
    }
    ASSERT_EQ(a.Write(0, 5, Pattern(3)), 0);
    ASSERT_EQ(rename(theirs.c_str(), path.c_str()), 0);
    if (c.before_next_access) {
      EXPECT_EQ(a.Write(0, 6, Pattern(4)), 0x80);
    }
    const std::string problem = a.bios.OperationEnded();

    EXPECT_EQ(ReadFile(path), their_bytes) << "the file that took the name changed";
    const std::vector<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 2u) << "the copy with the changes stays beside the image";
    const std::string copy = dir.File(names[0] == "disk.imd" ? names[1] : names[0]);
    EXPECT_EQ(problem, path + c.happened +
                           " during the operation, so the changes were not saved: the file that "
                           "has the name now was left as it is, and the changes are in " +
                           copy + ".");
    Image kept(copy, "imd");
    ASSERT_EQ(kept.err, DSK_ERR_OK);
    const SectorBuffer stored = Complemented(Pattern(3));
    EXPECT_EQ(kept.Sector(0, 5), Bytes(stored.begin(), stored.end()));

    SectorBuffer b{};
    ASSERT_EQ(a.Read(0, 4, b), 0);
    EXPECT_EQ(b, Pattern(2)) << "the next operation works on the file that has the name";
    EXPECT_EQ(a.bios.OperationEnded(), "");
  }
}

// A read-only operation whose image is replaced stops reading it too, and says so.
TEST(LibDskMedium, AnImageReplacedDuringAReadIsNotReadFurther) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  const std::string theirs = dir.File("theirs.imd");
  for (const std::string& file : {path, theirs}) {
    Drive d(file);
    ASSERT_EQ(d.Format(0), 0);
    d.bios.OperationEnded();
  }
  Drive a(path);
  SectorBuffer b{};
  ASSERT_EQ(a.Read(0, 4, b), 0);
  ASSERT_EQ(rename(theirs.c_str(), path.c_str()), 0);
  EXPECT_EQ(a.Read(0, 5, b), 0x80);
  EXPECT_EQ(a.bios.OperationEnded(),
            path +
                " was replaced or removed during the operation: the rest of the operation was "
                "refused (not ready, 80h), and the file that has the name now was left as it is.");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"disk.imd"});
}

TEST(LibDskMedium, ARawImageHoldsTheOneLayoutTheFormatMakes) {
  TempDir dir;
  const std::string path = dir.File("disk.img");
  Drive a("raw:" + path);
  ASSERT_EQ(a.FormatAll(), 0);
  ASSERT_EQ(a.Write(39, 18, Pattern(5)), 0);
  a.bios.OperationEnded();
  const Bytes raw = ReadFile(path);
  ASSERT_EQ(raw.size(), 40u * 18 * 256);
  const SectorBuffer stored = Complemented(Pattern(5));
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), raw.end() - 256));
  EXPECT_EQ(raw[0], 0xF6);

  varnok::RestoreDiskParams(a.bios, 0, 1, a.save);
  std::vector<uint8_t> big(512);
  EXPECT_EQ(a.bios.ReadSectors(0, 0, 0, 1, 1, big.data()), 0x04);
  // A layout of other records than 1-18 has no place in a raw image.
  varnok::PatchDiskParams(a.bios, 0, 1, 18, a.save);
  std::vector<AddressField> fields(18, AddressField{3, 0, 1, 1});
  EXPECT_EQ(a.bios.FormatTrack(0, 3, 0, 18, fields.data()), 0x01);
}

// A format broken off after its first track still leaves a raw image of the whole disk's size,
// which the next start-up takes.
TEST(LibDskMedium, ANewRawImageHasTheWholeDisksSizeFromItsFirstTrack) {
  TempDir dir;
  const std::string path = dir.File("disk.img");
  Drive a("raw:" + path);
  ASSERT_EQ(a.Format(0), 0);
  ASSERT_EQ(a.Write(0, 18, Pattern(3)), 0);
  a.bios.OperationEnded();
  EXPECT_EQ(std::filesystem::file_size(path), uintmax_t{atari::kRawImageBytes});
  EXPECT_EQ(CheckLibDskMedium(Target("raw:" + path)), "");
  SectorBuffer b{};
  ASSERT_EQ(a.Read(0, 18, b), 0);
  EXPECT_EQ(b, Pattern(3));
}

// A raw image put in the drive's place meanwhile that is not the whole disk is no disk (0Ch),
// and nothing is written into it.
TEST(LibDskMedium, ARawImageReplacedByOneOfAnotherSizeIsNoDisk) {
  TempDir dir;
  const std::string path = dir.File("disk.img");
  Drive a("raw:" + path);
  ASSERT_EQ(a.FormatAll(), 0);
  a.bios.OperationEnded();
  const Bytes pc_disk(737280, 0xE5);  // a PC 720K image
  WriteFile(path, pc_disk);
  SectorBuffer b{};
  EXPECT_EQ(a.Read(0, 4, b), kMediaTypeNotFound);
  EXPECT_EQ(a.Write(0, 4, Pattern(1)), kMediaTypeNotFound);
  a.bios.OperationEnded();
  EXPECT_EQ(ReadFile(path), pc_disk);
}

// The exit cleanup saves the operation's writes when a signal ends the program; SIGKILL, which
// runs nothing, leaves the image as it was before the operation, whole.
TEST(LibDskMedium, ASignalSavesTheWritesAndAKillLeavesTheOldImage) {
  TempDir dir;
  const std::string path = dir.File("disk.imd");
  {
    Drive a(path);
    ASSERT_EQ(a.FormatAll(), 0);
    a.bios.OperationEnded();
  }
  const Bytes formatted = ReadFile(path);
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rt::StartExitSignalThread();
      Drive a(path);
      for (int16_t s = 1; s <= 18; ++s) {
        if (a.Write(7, s, Pattern(uint8_t(s))) != 0) _exit(3);
      }
      kill(getpid(), sig);  // as from outside: the signal thread takes it
      sleep(10);
      _exit(4);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    Image image(path, "imd");
    ASSERT_EQ(image.err, DSK_ERR_OK) << "the image must stay readable";
    const SectorBuffer stored = Complemented(Pattern(18));
    if (sig == SIGKILL) {
      EXPECT_EQ(ReadFile(path), formatted);
    } else {
      EXPECT_EQ(image.Sector(7, 18), Bytes(stored.begin(), stored.end()));
      // The next round starts from the formatted image again.
      WriteFile(path, formatted);
    }
  }
}

TEST(LibDskTarget, TypeNamesAndExtensions) {
  struct Case {
    const char* spec;
    const char* path;
    std::vector<std::string> types;
  };
  const Case cases[] = {
      {"floppy:/dev/fd0", "/dev/fd0", {"floppy"}}, {"imd:disk.imd", "disk.imd", {"imd"}},
      {"edsk:disk.dsk", "disk.dsk", {"edsk"}},     {"raw:disk.img", "disk.img", {"raw"}},
      {"IMD:x/Disk.imd", "x/Disk.imd", {"imd"}},   {"a/disk.IMD", "a/disk.IMD", {"imd"}},
      {"disk.dsk", "disk.dsk", {"dsk", "edsk"}},   {"my:disk.edsk", "my:disk.edsk", {"edsk"}},
  };
  for (const Case& c : cases) {
    auto target = LibDskTargetFor(c.spec);
    ASSERT_TRUE(target.has_value()) << c.spec;
    EXPECT_EQ(target->path, c.path) << c.spec;
    EXPECT_EQ(target->open_types, c.types) << c.spec;
  }
  for (const char* spec :
       {"disk.atr", "disk.xfd", "disk.img", "disk", "a.imd/disk", "disk.floppy"}) {
    EXPECT_FALSE(LibDskTargetFor(spec).has_value()) << spec;
  }
}

TEST(LibDskTarget, StartUpRefusesWhatLibDskCannotOpen) {
  TempDir dir;
  WriteFile(dir.File("junk.imd"), Bytes(300, 0x20));
  const Bytes junk = ReadFile(dir.File("junk.imd"));
  const std::string problem = CheckLibDskMedium(Target(dir.File("junk.imd")));
  EXPECT_NE(problem.find(dir.File("junk.imd") + ": LibDsk cannot open it as imd"),
            std::string::npos)
      << problem;
  EXPECT_EQ(ReadFile(dir.File("junk.imd")), junk);
  std::filesystem::create_directory(dir.File("folder.imd"));
  EXPECT_FALSE(CheckLibDskMedium(Target(dir.File("folder.imd"))).empty());
  EXPECT_FALSE(CheckLibDskMedium(Target("floppy:" + dir.File("fd9"))).empty());
  EXPECT_FALSE(CheckLibDskMedium(Target("imd:")).empty());
  // A missing image is an unformatted disk; a good one opens.
  EXPECT_EQ(CheckLibDskMedium(Target(dir.File("new.imd"))), "");
  WriteFile(dir.File("flawed.imd"), FlawedImd());
  EXPECT_EQ(CheckLibDskMedium(Target(dir.File("flawed.imd"))), "");
}

// The types that store the sectors alone take a file of every sector of one density, or none;
// a PC 720K image, a track or a byte more or less is refused with the sizes named.
TEST(LibDskTarget, StartUpRefusesASectorDumpOfAnotherSize) {
  TempDir dir;
  const std::string file = dir.File("disk.img");
  for (const char* type : {"raw", "rawoo", "rawob", "logical"}) {
    SCOPED_TRACE(type);
    const LibDskTarget target = Target(std::string(type) + ":" + file);
    std::filesystem::remove(file);
    EXPECT_EQ(CheckLibDskMedium(target), "") << "a missing image is an unformatted disk";
    for (std::size_t size : {0, 4608, 92159, 133121, 184319, 184321, 368641, 737280}) {
      SCOPED_TRACE(size);
      WriteFile(file, Bytes(size, 0));
      EXPECT_EQ(CheckLibDskMedium(target),
                file + ": " + std::to_string(size) + " bytes; a " + type +
                    " image has exactly 92160 (sd), 133120 (ed), 184320 (dd) or 368640 (dsdd) "
                    "bytes");
    }
    for (std::size_t size : {92160, 133120, 184320, 368640}) {
      SCOPED_TRACE(size);
      WriteFile(file, Bytes(size, 0));
      EXPECT_EQ(CheckLibDskMedium(target), "");
    }
  }
}

// Each refusal says what LibDsk refused; LibDsk's own text for a failed read is whatever errno
// held last, "No such file or directory" for a file that is there.
TEST(LibDskTarget, RefusalsSayWhatLibDskRefused) {
  TempDir dir;
  const Bytes flawed = FlawedImd();
  const std::string open_comment = "IMD 1.18: 01/01/2000 00:00:00\r\na comment without its end";
  struct Case {
    const char* spec;
    Bytes contents;
    const char* message;
  };
  const Case cases[] = {
      {"empty.imd", {}, ": an empty file, no disk image"},
      {"junk.imd", Bytes(300, 0x20),
       ": LibDsk cannot open it as imd: not an image of that type, or a damaged one"},
      {"comment.imd", Bytes(open_comment.begin(), open_comment.end()),
       ": LibDsk cannot open it as imd: the file ends before the image it begins"},
      {"cut.imd", Bytes(flawed.begin(), flawed.begin() + 100),
       ": LibDsk cannot open it as imd: the file ends before the image it begins"},
      {"junk.dsk", Bytes(300, 0x20),
       ": LibDsk cannot open it as dsk or edsk: not an image of these types, or a damaged one"},
  };
  for (const Case& c : cases) {
    WriteFile(dir.File(c.spec), c.contents);
    const std::string problem = CheckLibDskMedium(Target(dir.File(c.spec)));
    EXPECT_EQ(problem.rfind(dir.File(c.spec) + c.message, 0), 0u) << problem;
    EXPECT_EQ(problem.find("No such file"), std::string::npos) << problem;
  }
  // LibDsk's apridisk driver crashes making a file: a missing one cannot be formatted.
  EXPECT_EQ(CheckLibDskMedium(Target("apridisk:" + dir.File("new.apr"))),
            dir.File("new.apr") +
                ": not there, and LibDsk cannot make a new apridisk image (it crashes): make the "
                "image elsewhere, or use another type");
  EXPECT_EQ(CheckLibDskMedium(Target("floppy:/dev/null")),
            "/dev/null: LibDsk's floppy driver cannot use it: it takes the drives of a PC floppy "
            "controller (block devices such as /dev/fd0)");
}

// The Atari disks of every density as a PC controller or a flux tool reads them: an .imd holds
// each track's recording mode, a raw image every sector, track after track (SIDES_ALT).
struct Density {
  const char* name;
  atari::DiskGeometry geometry;
  bool fm;
  int sectors_per_track;
  int sector_bytes;
  int heads;
};
const Density kDensities[] = {
    {"sd", atari::kSingleDensity, true, 18, 128, 1},
    {"ed", atari::kEnhancedDensity, false, 26, 128, 1},
    {"dd", atari::kDoubleDensity, false, 18, 256, 1},
    {"dsdd", atari::kDoubleSidedDensity, false, 18, 256, 2},
};

// What the disk holds at a place: every byte tells where it lies.
uint8_t Stored(int cylinder, int head, int sector, int i) {
  return static_cast<uint8_t>(cylinder * 7 + head * 101 + sector * 13 + i);
}
Bytes StoredSector(const Density& d, int cylinder, int head, int sector) {
  Bytes b(static_cast<size_t>(d.sector_bytes));
  for (int i = 0; i < d.sector_bytes; ++i) b[i] = Stored(cylinder, head, sector, i);
  return b;
}

// 40 cylinders of the density's tracks, IDs 1 up in order.
Bytes DensityImd(const Density& d) {
  const std::string header = "IMD 1.18: 01/01/2000 00:00:00\r\n\x1a";
  Bytes imd(header.begin(), header.end());
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < d.heads; ++h) {
      // Mode 2: FM at the 250 kbit/s setting, 5: MFM at it; the size code, 0 or 1.
      imd.insert(imd.end(), {uint8_t(d.fm ? 2 : 5), uint8_t(c), uint8_t(h),
                             uint8_t(d.sectors_per_track), uint8_t(d.sector_bytes == 256)});
      for (int s = 1; s <= d.sectors_per_track; ++s) imd.push_back(uint8_t(s));
      for (int s = 1; s <= d.sectors_per_track; ++s) {
        imd.push_back(1);
        const Bytes data = StoredSector(d, c, h, s);
        imd.insert(imd.end(), data.begin(), data.end());
      }
    }
  }
  return imd;
}
Bytes DensityRaw(const Density& d) {
  Bytes raw;
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < d.heads; ++h) {
      for (int s = 1; s <= d.sectors_per_track; ++s) {
        const Bytes data = StoredSector(d, c, h, s);
        raw.insert(raw.end(), data.begin(), data.end());
      }
    }
  }
  return raw;
}

// A density on a medium kind: its spec and the image's file.
struct DensityImage {
  const Density& d;
  bool raw;
  std::string spec;
  std::string path;
};
std::vector<DensityImage> EveryDensityImage(const TempDir& dir) {
  std::vector<DensityImage> images;
  for (const Density& d : kDensities) {
    for (bool raw : {false, true}) {
      const std::string path = dir.File(std::string(d.name) + (raw ? ".img" : ".imd"));
      WriteFile(path, raw ? DensityRaw(d) : DensityImd(d));
      images.push_back({d, raw, raw ? "raw:" + path : path, path});
    }
  }
  return images;
}

// A sector as LibDsk reads it from the file, at a place the test names itself.
Bytes StoredAt(const DensityImage& image, int cylinder, int head, int sector) {
  DSK_PDRIVER drv = nullptr;
  EXPECT_EQ(dsk_open(&drv, image.path.c_str(), image.raw ? "raw" : "imd", nullptr), DSK_ERR_OK);
  DSK_GEOMETRY geom{};
  geom.dg_sidedness = SIDES_ALT;
  geom.dg_cylinders = 40;
  geom.dg_heads = static_cast<dsk_phead_t>(image.d.heads);
  geom.dg_sectors = static_cast<dsk_psect_t>(image.d.sectors_per_track);
  geom.dg_secbase = 1;
  geom.dg_secsize = static_cast<size_t>(image.d.sector_bytes);
  geom.dg_datarate = RATE_SD;
  geom.dg_fm = image.d.fm ? RECMODE_FM : RECMODE_MFM;
  geom.dg_nomulti = 1;
  Bytes b(geom.dg_secsize);
  if (drv != nullptr) {
    EXPECT_EQ(dsk_pread(drv, &geom, b.data(), cylinder, head, sector), DSK_ERR_OK);
    dsk_close(&drv);
  }
  return b;
}

// Where Atari sectors lie, written out: the first and last of each track and side met.
struct Place {
  int n, cylinder, head, sector;
};
std::vector<Place> PlacesOf(const Density& d) {
  if (d.geometry == atari::kEnhancedDensity) {
    return {{1, 0, 0, 1}, {4, 0, 0, 4}, {26, 0, 0, 26}, {27, 1, 0, 1}, {1040, 39, 0, 26}};
  }
  std::vector<Place> places = {{1, 0, 0, 1},   {3, 0, 0, 3},  {4, 0, 0, 4},
                               {18, 0, 0, 18}, {19, 1, 0, 1}, {720, 39, 0, 18}};
  if (d.heads == 2) {
    // The second side from the last track down, as the XF551 is described.
    places.insert(places.end(),
                  {{721, 39, 1, 1}, {738, 39, 1, 18}, {739, 38, 1, 1}, {1440, 0, 1, 18}});
  }
  return places;
}

TEST(LibDskDensities, EachImageIsKnownByItsGeometry) {
  TempDir dir;
  for (const DensityImage& image : EveryDensityImage(dir)) {
    SCOPED_TRACE(image.spec);
    EXPECT_EQ(CheckLibDskMedium(Target(image.spec)), "");
    auto medium = OpenLibDskMedium(Target(image.spec));
    const std::optional<atari::DiskGeometry> g = medium->AtariGeometry();
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(*g, image.d.geometry);
    EXPECT_EQ(medium->OperationEnded(), "");
  }
  // No Atari geometry: a PC disk's tracks, a disk with no tracks, no disk at all.
  WriteFile(dir.File("pc.imd"), FlawedImd());
  EXPECT_FALSE(OpenLibDskMedium(Target(dir.File("pc.imd")))->AtariGeometry().has_value());
  EXPECT_FALSE(OpenLibDskMedium(Target(dir.File("none.imd")))->AtariGeometry().has_value());
}

// The IDs of cylinder 0 tell the density, DD first, as the probe of a real drive reads them.
TEST(LibDskDensities, TheProbeTellsEachDensityFromItsIds) {
  TempDir dir;
  for (const DensityImage& image : EveryDensityImage(dir)) {
    if (image.raw) continue;
    SCOPED_TRACE(image.spec);
    Image opened(image.path, "imd");
    ASSERT_EQ(opened.err, DSK_ERR_OK);
    const std::optional<AtariLayout> layout = ProbeAtariLayout(opened.drv, RATE_SD);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->geometry, image.d.geometry);
    EXPECT_EQ(layout->recording, image.d.fm ? RECMODE_FM : RECMODE_MFM);
  }
  // 18 FM IDs of 128 bytes are SD; 26 of them, the IBM 8-inch disk, are no Atari disk.
  Density ibm = kDensities[0];
  ibm.sectors_per_track = 26;
  WriteFile(dir.File("ibm.imd"), DensityImd(ibm));
  Image opened(dir.File("ibm.imd"), "imd");
  EXPECT_FALSE(ProbeAtariLayout(opened.drv, RATE_SD).has_value());
}

// Sectors by Atari number, as the drive stores them (the medium never complements), at the
// places each density has them; writes go to the working copy and are saved when the operation
// ends, and a DD boot sector keeps the half the Atari does not use.
TEST(LibDskDensities, NumberedSectorsRoundTripAtTheirPlaces) {
  TempDir dir;
  for (const DensityImage& image : EveryDensityImage(dir)) {
    SCOPED_TRACE(image.spec);
    const Bytes before = ReadFile(image.path);
    auto medium = OpenLibDskMedium(Target(image.spec));
    for (const Place& at : PlacesOf(image.d)) {
      SCOPED_TRACE(at.n);
      const int bytes = atari::SectorBytesOf(image.d.geometry, at.n);
      Bytes out(256, 0xAA);
      ASSERT_EQ(medium->ReadNumbered(at.n, out.data()), kOk);
      const Bytes stored = StoredSector(image.d, at.cylinder, at.head, at.sector);
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + bytes, stored.begin()));
      EXPECT_TRUE(std::all_of(out.begin() + bytes, out.end(), [](uint8_t b) { return b == 0xAA; }))
          << "no more than the sector's bytes";
    }
    Bytes out(256);
    EXPECT_EQ(medium->ReadNumbered(image.d.geometry.sectors + 1, out.data()), kSectorNotFound);
    EXPECT_EQ(medium->ReadNumbered(0, out.data()), kSectorNotFound);
    for (const Place& at : PlacesOf(image.d)) {
      const SectorBuffer data = Pattern(uint8_t(at.n));
      ASSERT_EQ(medium->WriteNumbered(at.n, data.data()), kOk) << at.n;
    }
    EXPECT_EQ(ReadFile(image.path), before) << "the image changes when the operation ends";
    ASSERT_EQ(medium->OperationEnded(), "");
    EXPECT_EQ(dir.Names().size(), 8u) << "no copy left";
    for (const Place& at : PlacesOf(image.d)) {
      SCOPED_TRACE(at.n);
      const int bytes = atari::SectorBytesOf(image.d.geometry, at.n);
      const SectorBuffer data = Pattern(uint8_t(at.n));
      const Bytes in_file = StoredAt(image, at.cylinder, at.head, at.sector);
      EXPECT_TRUE(std::equal(in_file.begin(), in_file.begin() + bytes, data.begin()));
      const Bytes old = StoredSector(image.d, at.cylinder, at.head, at.sector);
      EXPECT_TRUE(std::equal(in_file.begin() + bytes, in_file.end(), old.begin() + bytes))
          << "the unused half of a boot sector is kept";
    }
    if (image.raw) {
      EXPECT_EQ(std::filesystem::file_size(image.path), before.size());
    }
  }
}

// In double-density mode the BIOS finds what a controller finds on each disk: no address mark
// on an FM disk (02h), no 256-byte sector on an ED one (04h), head 0 of a DSDD disk as a DD
// disk, whose sectors are the Atari's 1-720 complemented.
TEST(LibDskDensities, TheBiosInDoubleDensityModeFindsWhatAControllerWould) {
  TempDir dir;
  for (const DensityImage& image : EveryDensityImage(dir)) {
    SCOPED_TRACE(image.spec);
    const Bytes before = ReadFile(image.path);
    Drive a(image.spec);
    const int16_t expected = image.d.fm                    ? kAddressMarkNotFound
                             : image.d.sector_bytes == 128 ? kSectorNotFound
                                                           : kOk;
    for (const auto& [track, sector] : {std::pair{0, 1}, std::pair{0, 18}, std::pair{39, 18}}) {
      SCOPED_TRACE(testing::Message() << track << "/" << sector);
      SectorBuffer b{};
      EXPECT_EQ(a.Read(int16_t(track), int16_t(sector), b), expected);
      if (expected != kOk) {
        EXPECT_EQ(a.Write(int16_t(track), int16_t(sector), Pattern(1)), expected);
        continue;
      }
      const Bytes stored = StoredSector(image.d, track, 0, sector);
      SectorBuffer complemented{};
      for (size_t i = 0; i < b.size(); ++i) complemented[i] = uint8_t(~stored[i]);
      EXPECT_EQ(b, complemented);
      Bytes numbered(256);
      ASSERT_EQ(a.bios.MediumOf(0)->ReadNumbered(track * 18 + sector, numbered.data()), kOk);
      EXPECT_TRUE(std::equal(numbered.begin(), numbered.begin() + 128, stored.begin()));
    }
    SectorBuffer b{};
    EXPECT_EQ(a.bios.ReadSectors(0, 0, 1, 1, 1, b.data()), kSectorNotFound) << "one head";
    a.bios.OperationEnded();
    EXPECT_EQ(ReadFile(image.path), before);
  }
}

// A format from the BIOS (double density) makes an image of any density a double-density one
// of its own type, saved as a first save is: the old disk until the operation ends, the new one
// after, with the image's permissions.
TEST(LibDskDensities, AFormatMakesEveryImageADoubleDensityOne) {
  TempDir dir;
  for (const DensityImage& image : EveryDensityImage(dir)) {
    SCOPED_TRACE(image.spec);
    ASSERT_EQ(chmod(image.path.c_str(), 0640), 0);
    const Bytes before = ReadFile(image.path);
    Drive a(image.spec);
    ASSERT_EQ(a.FormatAll(), 0);
    ASSERT_EQ(a.Write(39, 18, Pattern(7)), 0);
    EXPECT_EQ(ReadFile(image.path), before);
    ASSERT_EQ(a.bios.OperationEnded(), "");
    EXPECT_EQ(dir.Names().size(), 8u) << "no copy left";
    struct stat st {};
    ASSERT_EQ(stat(image.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (image.raw) {
      EXPECT_EQ(std::filesystem::file_size(image.path), uintmax_t{atari::kRawImageBytes});
    } else {
      Image formatted(image.path, "imd");
      ASSERT_EQ(formatted.err, DSK_ERR_OK);
      EXPECT_EQ(formatted.TrackIds(39).size(), 18u);
      dsk_psect_t count = 0;
      DSK_FORMAT* ids = nullptr;
      dsk_ptrackids(formatted.drv, &formatted.geom, 0, 1, &count, &ids);
      if (ids != nullptr) dsk_free(ids);
      EXPECT_EQ(count, 0u) << "no second side is left";
    }
    EXPECT_EQ(a.bios.MediumOf(0)->AtariGeometry(), std::optional(atari::kDoubleDensity));
    SectorBuffer b{};
    ASSERT_EQ(a.Read(39, 18, b), 0);
    EXPECT_EQ(b, Pattern(7));
    ASSERT_EQ(a.Read(20, 5, b), 0);
    SectorBuffer filled{};
    filled.fill(0x09);
    EXPECT_EQ(b, filled) << "the table's fill byte F6h, as the Atari reads it";
  }
}

}  // namespace
}  // namespace disk
