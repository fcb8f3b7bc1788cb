// The commands on disks of every geometry over the test BIOS, whose drive holds a disk of
// another density behind its medium: what info and dir name, the double-density operations'
// refusals, format, and the whole-disk commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "dosfs/dosfs.h"
#include "shell/commands.h"
#include "testing/command_test_support.h"
#include "testing/fixtures.h"
#include "testing/test_bios.h"

namespace varnok {
namespace {

using disk::TestBios;

using Outcome = testing_support::CommandOutcome;

constexpr atari::DiskGeometry kHardDisk = {16384, 256};
constexpr atari::DiskGeometry kSmallHardDisk = {2000, 128};

// The images of restore and compare as the program opens them, but one of another density
// in a test BIOS's drive A: behind its medium, as the image media will hold it.
std::unique_ptr<disk::DisketteBios> OpenAnyImage(const disk::MediumName& image,
                                                 const std::vector<std::string>& drive_images,
                                                 std::string& problem) {
  dosfs::AtariDisk disk;
  if (!dosfs::DiskFromImage(testing_support::ReadFile(image.file), disk, problem) ||
      disk.geometry == atari::kDoubleDensity) {
    return OpenImageToRestore(image, drive_images, problem);
  }
  auto bios = std::make_unique<TestBios>();
  bios->HoldDisk(0, std::move(disk));
  return bios;
}

class GeometryCommandTest : public testing_support::CommandTest {
 protected:
  Outcome Run(TestBios& bios, const std::vector<std::string>& args) const {
    return RunOn(bios, args, {SHIPPED_DATA_DIR}, OpenAnyImage);
  }

  // Whether the BIOS took any transfer or format, by the BIOS or by number.
  static bool Touched(const TestBios& bios) {
    return std::any_of(bios.log.begin(), bios.log.end(), [](const TestBios::Call& call) {
      return call.op == TestBios::Op::kRead || call.op == TestBios::Op::kWrite ||
             call.op == TestBios::Op::kVerify || call.op == TestBios::Op::kFormat ||
             call.op == TestBios::Op::kReadNumbered || call.op == TestBios::Op::kWriteNumbered;
    });
  }
  static bool Written(const TestBios& bios) {
    return !bios.Calls(TestBios::Op::kWrite).empty() ||
           !bios.Calls(TestBios::Op::kFormat).empty() ||
           !bios.Calls(TestBios::Op::kWriteNumbered).empty();
  }
};

// A disk of geometry `g` whose sectors hold a pattern of their number, so none is blank.
dosfs::AtariDisk Noise(atari::DiskGeometry g) {
  dosfs::AtariDisk disk(g);
  for (int n = 1; n <= g.sectors; ++n) {
    for (int i = 0; i < atari::SectorBytesOf(g, n); ++i) {
      dosfs::At(disk, n)[i] = static_cast<uint8_t>(n * 13 + i * 7 + 1);
    }
  }
  return disk;
}

dosfs::AtariDisk FixtureDisk(const std::string& name) {
  dosfs::AtariDisk disk;
  std::string error;
  EXPECT_TRUE(dosfs::DiskFromImage(testing_support::ReadFixture(name), disk, error)) << error;
  return disk;
}

// A drive A: holding `disk`: a disk of another density behind the medium, a double-density one
// as the BIOS's own.
TestBios DriveWith(const dosfs::AtariDisk& disk) {
  TestBios bios;
  if (disk.geometry != atari::kDoubleDensity) {
    bios.HoldDisk(0, disk);
    return bios;
  }
  for (int n = 1; n <= atari::kSectors; ++n) {
    const atari::TrackSector at = atari::TrackSectorOf(n);
    auto& stored = bios.Stored(0, at.track, at.sector);
    for (int i = 0; i < atari::kSectorBytes; ++i) {
      stored[i] = static_cast<uint8_t>(~dosfs::At(disk, n)[i]);
    }
  }
  return bios;
}

TEST_F(GeometryCommandTest, InfoAndDirNameTheFileSystemAndTheDensity) {
  struct Case {
    std::string setup;  // a fixture, or the command that makes the volume on a formatted disk
    std::string fs;
    std::string density;
    std::string boot;  // what info says the boot sectors boot
  };
  const std::vector<Case> cases = {
      {"mydos", "mydos", "dd 720x256", "none"},
      {"sparta", "sparta", "dd 720x256", "none"},
      {"peer-jhallen-dos20s.atr.gz", "dos2", "sd 720x128", "other"},
      {"bwdos-sd.atr.gz", "bwdos", "sd 720x128", "other"},
      {"bwdos-ed.atr.gz", "bwdos", "ed 1040x128", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    TestBios bios;
    if (c.setup.find('.') != std::string::npos) {
      bios = DriveWith(FixtureDisk(c.setup));
    } else {
      ASSERT_EQ(Run(bios, {"format"}).status, kExitGood);
      ASSERT_EQ(Run(bios, {c.setup}).status, kExitGood);
    }
    const Outcome info = Run(bios, {"info"});
    EXPECT_EQ(info.status, kExitGood) << info.err;
    const std::string head = "info " + c.fs + " free ";
    ASSERT_EQ(info.out.rfind(head, 0), 0u) << info.out;
    const std::string rest = info.out.substr(info.out.find('\n') + 1);
    EXPECT_EQ(rest, "filesystem " + c.fs + "\nboot " + c.boot + "\ndensity " + c.density + "\n");

    const Outcome dir = Run(bios, {"dir"});
    EXPECT_EQ(dir.out.rfind("filesystem " + c.fs + "\ndensity " + c.density + "\n", 0), 0u)
        << dir.out << dir.err;
  }
}

TEST_F(GeometryCommandTest, InfoOfADiskOfAnotherDensityWithoutAVolumeSaysItsGeometry) {
  for (const atari::DiskGeometry g : {atari::kSingleDensity, atari::kEnhancedDensity,
                                      atari::kDoubleSidedDensity, kHardDisk, kSmallHardDisk}) {
    const std::string density = "density " + atari::GeometryText(g) + "\n";
    SCOPED_TRACE(density);
    // Every sector read and each holds its one byte value: blank.
    TestBios blank = DriveWith(dosfs::AtariDisk(g));
    Outcome info = Run(blank, {"info"});
    EXPECT_EQ(info.status, kExitGood) << info.err;
    EXPECT_EQ(info.out, "info blank\n" + density);
    std::vector<bool> read(static_cast<std::size_t>(g.sectors) + 1, false);
    for (const TestBios::Call& call : blank.Calls(TestBios::Op::kReadNumbered)) {
      read.at(static_cast<std::size_t>(call.number)) = true;
    }
    EXPECT_EQ(std::count(read.begin() + 1, read.end(), true), g.sectors) << "every sector read";

    TestBios noise = DriveWith(Noise(g));
    info = Run(noise, {"info"});
    EXPECT_EQ(info.status, kExitGood) << info.err;
    EXPECT_EQ(info.out, "info unknown\n" + density);

    noise.FailNumbered(TestBios::Op::kReadNumbered, 0, 1, disk::kCrcError);
    info = Run(noise, {"info"});
    EXPECT_EQ(info.status, kExitFailed);
    EXPECT_EQ(info.out, "info unreadable\n" + density);
    EXPECT_NE(info.err.find("varnok: Atari sector 1: read failed, BIOS status 10h CRC error\n"),
              std::string::npos)
        << info.err;
  }
  // A double-density disk that cannot be read has no density to tell.
  TestBios bios;
  bios.FailSector(TestBios::Op::kRead, 0, 0, 1, disk::kCrcError);
  EXPECT_EQ(Run(bios, {"info"}).out, "info unreadable\n");
}

// The operations of double-density disks refuse a disk of another density before they read or
// write a sector, in one line that names its geometry.
TEST_F(GeometryCommandTest, TheDoubleDensityCommandsRefuseAnotherDensityBeforeAnySector) {
  WriteFile("in.bin", 3000);
  struct Case {
    std::vector<std::string> args;
    std::string says;  // after "A: holds ... disk; "
  };
  const std::vector<Case> cases = {
      {{"write", Path("in.bin")}, "write works on double-density disks only (format makes one)"},
      {{"write", "--force", Path("in.bin")},
       "write works on double-density disks only (format makes one)"},
      {{"read", Path("out.bin")},
       "read takes the data disks write makes, which are double density"},
      {{"verify"},
       "verify reads double-density disks only (compare checks a disk of any density against "
       "its image)"},
      {{"sparta"}, "sparta works on double-density disks only (format makes one)"},
      {{"mydos", "--force"}, "mydos works on double-density disks only (format makes one)"},
  };
  struct Disk {
    atari::DiskGeometry g;
    std::string holds;
  };
  const std::vector<Disk> disks = {
      {atari::kSingleDensity, "A: holds an sd 720x128 disk; "},
      {atari::kEnhancedDensity, "A: holds an ed 1040x128 disk; "},
      {atari::kDoubleSidedDensity, "A: holds a dsdd 1440x256 disk; "},
      {kHardDisk, "A: holds an hd 16384x256 disk; "},
  };
  for (const Disk& d : disks) {
    for (const Case& c : cases) {
      SCOPED_TRACE(d.holds + c.args[0]);
      const dosfs::AtariDisk before = Noise(d.g);
      TestBios bios = DriveWith(before);
      const Outcome outcome = Run(bios, c.args);
      EXPECT_EQ(outcome.status, kExitFailed);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, "varnok: " + d.holds + c.says + "\n");
      EXPECT_FALSE(Touched(bios));
      ASSERT_NE(bios.HeldDisk(0), nullptr);
      EXPECT_TRUE(bios.HeldDisk(0)->sectors == before.sectors);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
}

// format is how a disk of another density becomes a double-density one.
TEST_F(GeometryCommandTest, FormatTakesADiskOfAnyDensityAndMakesItDoubleDensity) {
  for (const atari::DiskGeometry g :
       {atari::kSingleDensity, atari::kEnhancedDensity, atari::kDoubleSidedDensity, kHardDisk}) {
    SCOPED_TRACE(atari::GeometryText(g));
    TestBios bios = DriveWith(Noise(g));
    const Outcome format = Run(bios, {"format"});
    EXPECT_EQ(format.status, kExitGood) << format.err;
    EXPECT_EQ(format.out, "errors 0\n");
    EXPECT_EQ(static_cast<int>(bios.Calls(TestBios::Op::kFormat).size()), atari::kTracks);
    EXPECT_EQ(bios.HeldDisk(0), nullptr);
    EXPECT_EQ(Run(bios, {"info"}).out, "info blank\ndensity dd 720x256\n");
  }
}

// put reads no more of a PC file than a volume of the disk's geometry could ever take.
TEST_F(GeometryCommandTest, PutRefusesAFileNoVolumeOfTheGeometryTakes) {
  TestBios bios = DriveWith(FixtureDisk("bwdos-sd.atr.gz"));
  WriteFile("big.bin", atari::RawImageBytes(atari::kSingleDensity) + 1);
  const Outcome put = Run(bios, {"put", Path("big.bin")});
  EXPECT_EQ(put.status, kExitFailed);
  EXPECT_EQ(put.err, "varnok: " + Path("big.bin") +
                         " holds 92161 bytes; no sd 720x128 volume takes more than 92160; "
                         "nothing was written\n");
  EXPECT_FALSE(Written(bios));
}

// image writes the disk's own geometry, restore puts it back onto a disk of that geometry and
// compare finds it there: on single and double-sided density, and on the others.
TEST_F(GeometryCommandTest, ImageRestoreAndCompareKeepADiskOfAnyDensity) {
  for (const atari::DiskGeometry g : {atari::kSingleDensity, atari::kDoubleSidedDensity,
                                      atari::kEnhancedDensity, kSmallHardDisk}) {
    SCOPED_TRACE(atari::GeometryText(g));
    const dosfs::AtariDisk original = Noise(g);
    const std::string sectors = std::to_string(g.sectors);
    TestBios from = DriveWith(original);
    const std::vector<std::string> names = g == kSmallHardDisk
                                               ? std::vector<std::string>{"disk.atr"}
                                               : std::vector<std::string>{"disk.atr", "disk.xfd"};
    for (const std::string& name : names) {
      const Outcome image = Run(from, {"image", Path(name)});
      ASSERT_EQ(image.status, kExitGood) << image.err;
      EXPECT_EQ(image.out, "bytes " + std::to_string(atari::ImageDataBytes(g)) + "\nerrors 0\n");
      EXPECT_EQ(image.err, "");
      EXPECT_EQ(testing_support::ReadFile(Path(name)),
                dosfs::ImageFromDisk(original, name.ends_with(".atr")));
    }
    EXPECT_FALSE(Written(from));

    TestBios to = DriveWith(dosfs::AtariDisk(g));
    const Outcome restore = Run(to, {"restore", Path("disk.atr")});
    ASSERT_EQ(restore.status, kExitGood) << restore.err;
    EXPECT_EQ(restore.out, "sectors " + sectors + "\nerrors 0\n");
    EXPECT_EQ(restore.err, "");
    ASSERT_NE(to.HeldDisk(0), nullptr);
    EXPECT_TRUE(to.HeldDisk(0)->sectors == original.sectors);

    const Outcome same = Run(to, {"compare", Path("disk.atr")});
    EXPECT_EQ(same.status, kExitGood) << same.err;
    EXPECT_EQ(same.out, "sectors " + sectors + "\ndiffer 0\nerrors 0\n");
    // One byte changed on the disk, the next sector unreadable: each named by its number.
    dosfs::At(*to.HeldDisk(0), 700)[5] ^= 0xFF;
    to.FailNumbered(TestBios::Op::kReadNumbered, 0, 701, disk::kCrcError);
    const std::size_t writes = to.Calls(TestBios::Op::kWriteNumbered).size();
    const Outcome differ = Run(to, {"compare", Path("disk.atr")});
    EXPECT_EQ(differ.status, kExitFailed);
    EXPECT_EQ(differ.out, "sectors " + std::to_string(g.sectors - 1) + "\ndiffer 1\nerrors 1\n");
    EXPECT_EQ(differ.err, "varnok: Atari sector 700: differs from the image in 1 of " +
                              std::to_string(g.sector_bytes) +
                              " bytes, the first at byte 5\n"
                              "varnok: Atari sector 701: read failed, BIOS status 10h CRC "
                              "error\n");
    EXPECT_EQ(to.Calls(TestBios::Op::kWriteNumbered).size(), writes) << "compare writes nothing";
  }
}

// An image of another geometry than the disk's is refused before any sector of the disk is
// read or written, naming both; with --format the disk is to be double density.
TEST_F(GeometryCommandTest, RestoreAndCompareRefuseAnImageOfAnotherGeometryNamingBoth) {
  WriteFile("dd.xfd", atari::kXfdBytes);
  testing_support::WriteFile(Path("sd.atr"),
                             dosfs::ImageFromDisk(Noise(atari::kSingleDensity), true));
  struct Case {
    atari::DiskGeometry disk;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {atari::kSingleDensity,
       {"restore", Path("dd.xfd")},
       Path("dd.xfd") + " is dd 720x256; the disk in A: is sd 720x128; nothing written"},
      {atari::kSingleDensity,
       {"compare", Path("dd.xfd")},
       Path("dd.xfd") + " is dd 720x256; the disk in A: is sd 720x128; nothing compared"},
      {atari::kDoubleDensity,
       {"restore", Path("sd.atr")},
       Path("sd.atr") + " is sd 720x128; the disk in A: is dd 720x256; nothing written"},
      {kHardDisk,
       {"compare", Path("sd.atr")},
       Path("sd.atr") + " is sd 720x128; the disk in A: is hd 16384x256; nothing compared"},
      {atari::kSingleDensity,
       {"restore", Path("sd.atr"), "--format"},
       Path("sd.atr") + " is sd 720x128; format makes the disk in A: dd 720x256; nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const dosfs::AtariDisk before = Noise(c.disk);
    TestBios bios = DriveWith(before);
    const Outcome outcome = Run(bios, c.args);
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "varnok: " + c.err + "\n");
    EXPECT_FALSE(Touched(bios));
    if (c.disk != atari::kDoubleDensity) {
      ASSERT_NE(bios.HeldDisk(0), nullptr);
      EXPECT_TRUE(bios.HeldDisk(0)->sectors == before.sectors);
    }
  }
  // --format makes a disk of any density double density, which then takes the image.
  TestBios bios = DriveWith(Noise(atari::kSingleDensity));
  const Outcome restore = Run(bios, {"restore", Path("dd.xfd"), "--format"});
  EXPECT_EQ(restore.status, kExitGood) << restore.err;
  EXPECT_EQ(restore.out, "sectors 720\nerrors 0\n");
  EXPECT_EQ(bios.HeldDisk(0), nullptr);
}

// A hard-disk geometry has no headerless image size: image refuses any but an .atr before it
// makes the file or reads a sector.
TEST_F(GeometryCommandTest, ImageOfAHardDiskIsAnAtrOnly) {
  TestBios bios = DriveWith(Noise(kHardDisk));
  for (const std::string& name : {Path("hd.xfd"), Path("hd.img"), std::string("-")}) {
    SCOPED_TRACE(name);
    const Outcome image = Run(bios, {"image", name});
    EXPECT_EQ(image.status, kExitFailed);
    EXPECT_EQ(image.out, "");
    EXPECT_EQ(image.err,
              "varnok: A: holds an hd 16384x256 disk, and an image without the ATR header tells "
              "only sd, ed, dd and dsdd disks by its size: name the image .atr; " +
                  (name == "-" ? std::string("nothing written") : name + " was not made") + "\n");
    EXPECT_FALSE(std::filesystem::exists(name));
  }
  EXPECT_FALSE(Touched(bios));
  const Outcome atr = Run(bios, {"image", Path("hd.atr")});
  EXPECT_EQ(atr.status, kExitGood) << atr.err;
  EXPECT_EQ(atr.out, "bytes 4193920\nerrors 0\n");
  const testing_support::Bytes file = testing_support::ReadFile(Path("hd.atr"));
  ASSERT_EQ(file.size(), 16u + 4193920u);
  // 4193920 bytes are 262120 (03FFE8h) paragraphs, in sectors of 256 bytes.
  EXPECT_EQ(testing_support::Bytes(file.begin(), file.begin() + 8),
            (testing_support::Bytes{0x96, 0x02, 0xE8, 0xFF, 0x00, 0x01, 0x03, 0x00}));
}

// A sector of another density that fails is named by its number; image keeps its place and
// what was read, restore stops at a write-protected disk's first refusal.
TEST_F(GeometryCommandTest, FailedSectorsOfAnotherDensityAreNamedByNumber) {
  TestBios bios = DriveWith(Noise(atari::kEnhancedDensity));
  bios.FailNumbered(TestBios::Op::kReadNumbered, 0, 900, disk::kCrcError);
  const Outcome image = Run(bios, {"image", Path("ed.atr")});
  EXPECT_EQ(image.status, kExitFailed);
  EXPECT_EQ(image.out, "bytes 133120\nerrors 1\n");
  EXPECT_EQ(
      image.err.rfind("varnok: Atari sector 900: read failed, BIOS status 10h CRC error\n", 0), 0u)
      << image.err;
  EXPECT_FALSE(std::filesystem::exists(Path("ed.atr")));
  EXPECT_EQ(testing_support::ReadFile(Path("ed.partial.atr")).size(), 16u + 133120u);

  testing_support::WriteFile(Path("good.atr"),
                             dosfs::ImageFromDisk(Noise(atari::kEnhancedDensity), true));
  TestBios locked = DriveWith(dosfs::AtariDisk(atari::kEnhancedDensity));
  locked.WriteProtect(0);
  const Outcome restore = Run(locked, {"restore", Path("good.atr")});
  EXPECT_EQ(restore.status, kExitFailed);
  EXPECT_EQ(restore.out, "sectors 0\nerrors 1\n");
  EXPECT_EQ(restore.err, "varnok: Atari sector 1: write failed, BIOS status 03h write protected\n");
  EXPECT_EQ(locked.Calls(TestBios::Op::kWriteNumbered).size(), 1u);
}

}  // namespace
}  // namespace varnok
