// The menu operations on LibDsk images, through the emulated BIOS and the program's own BIOS
// disk routines: F onto a new .imd, D and C round trips, and I making an .xfd of an .imd; and
// C and I refusing to write into the image of any medium in either drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/drive_media.h"
#include "bios/emulated_bios.h"
#include "bios/image_medium.h"
#include "bios/libdsk_medium.h"
#include "bios/libdsk_translation.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "disk/program.h"
#include "diskops/diskops.h"
#include "runtime/command.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "shell/error_trap.h"
#include "testing/scripted_console.h"
#include "testing/test_support.h"
#include "transfer/transfer.h"

namespace varnok {
namespace {

using testing_support::Bytes;
using testing_support::HowToRepeat;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::RowStartingWith;
using testing_support::TestSeed;
using testing_support::WriteFile;

// A whole program whose drive A: (360k) holds a LibDsk medium.
struct LibDskProgram : testing_support::EmulatedProgram {
  explicit LibDskProgram(const std::string& spec) {
    bios.AddDrive(0, 1, disk::OpenLibDskMedium(*disk::LibDskTargetFor(spec)));
  }
};

class LibDskOperations : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Menu letter F onto the drive, answering y.
  static void Format(LibDskProgram& program) {
    program.console.AddKey("y");
    program.Run([](Program& p) { FormatDataDisk(p, 0); });
  }

  testing_support::ScratchDir scratch_;
  std::string dir_ = scratch_.path.string();
  std::string problem_;
};

TEST_F(LibDskOperations, AFileGoesThroughDAndCOnANewImdAndStaysAfterTheProgramEnds) {
  const uint32_t seed = static_cast<uint32_t>(TestSeed());
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  const std::string image = Path("data.imd");
  {
    LibDskProgram program(image);
    Format(program);
    EXPECT_EQ(program.Row("Track  39 "), "Track  39  Error code =  0");
  }
  {
    DSK_PDRIVER drv = nullptr;
    ASSERT_EQ(dsk_open(&drv, image.c_str(), "imd", nullptr), DSK_ERR_OK);
    const DSK_GEOMETRY geom = disk::LibDskGeometry(disk::Geometry{256, 18, 0x0B, 0x18, 0xF6, 1, 1});
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    ASSERT_EQ(dsk_ptrackids(drv, &geom, 20, 0, &count, &ids), DSK_ERR_OK);
    std::vector<int> order;
    for (dsk_psect_t i = 0; i < count; ++i) order.push_back(int(ids[i].fmt_sector));
    dsk_free(ids);
    dsk_close(&drv);
    EXPECT_EQ(order,
              (std::vector<int>{6, 12, 18, 5, 11, 17, 4, 10, 16, 3, 9, 15, 2, 8, 14, 1, 7, 13}));
  }
  for (int size : {0, 257, 4609, 175000}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    const Bytes bytes = RandomBytes(static_cast<size_t>(size), random);
    WriteFile(Path("in"), bytes);
    {
      LibDskProgram program(image);
      program.console.AddLine(Path("in"));
      program.console.AddKey("x", size / 256);  // after the full sectors' polls for ESC
      program.Run(WriteFileToAtari);
      EXPECT_EQ(program.Row("There were"), "There were  0  errors.");
    }
    // A new run of the program reads the image as the last one saved it.
    LibDskProgram program(image);
    program.console.AddLine(Path("out"));
    program.console.AddKey("x");
    program.Run(ReadFileFromAtari);
    EXPECT_EQ(program.Row("There were"), "There were  0  errors.");
    EXPECT_TRUE(ReadFile(Path("out")) == bytes) << "the file read back differs";
    if (HasFailure()) return;
  }
}

TEST_F(LibDskOperations, IMakesAnXfdOfAnImdSectorBySector) {
  const std::string image = Path("disk.imd");
  LibDskProgram program(image);
  Format(program);
  // Every Atari sector gets its own bytes through the BIOS disk routines, in one operation.
  Bytes expected;
  program.Run([&](Program& p) {
    for (int n = 1; n <= atari::kSectors; ++n) {
      SectorBuffer data;
      for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(n * 7 + i * 13 + (n >> 8));
      p.DiskStatus = 0;
      const atari::TrackSector at = atari::TrackSectorOf(n);
      WriteSector(p.bios, p.DiskStatus, p.DriveNum, int16_t(at.track), int16_t(at.sector), data);
      ASSERT_EQ(p.DiskStatus, 0) << "sector " << n;
      expected.insert(expected.end(), data.begin(),
                      data.begin() + atari::ImageSectorExtent(n).bytes);
    }
  });
  program.console.AddLine(Path("disk.xfd"));
  program.console.AddKey("k", atari::kSectors);
  rt::Screen at_key_wait;  // the operation clears the screen after its last key
  program.console.on_poll = [&] { at_key_wait = program.rt.screen; };
  program.Run(MakeXfdImage);
  EXPECT_EQ(RowStartingWith(at_key_wait, "There were"), "There were  0  errors.");
  const Bytes xfd = ReadFile(Path("disk.xfd"));
  ASSERT_EQ(xfd.size(), 183936u);
  EXPECT_TRUE(xfd == expected) << "the .xfd differs from the sectors written";
}

// C or I typed with the name of the disk being read, in any spelling or through a link, is
// refused at the open (error 70 through the trap, once) and goes to the summary without reading
// a sector; the image keeps every byte. Every medium, both drives.
TEST_F(LibDskOperations, COrIIntoTheDrivesOwnImageIsRefusedAndWritesNothing) {
  struct Case {
    const char* image;  // .atr and .xfd are image files, .imd goes to LibDsk
    int16_t drive;
    const char* typed;     // how the PC file names the image: the same name, a path, a link
    bool image_operation;  // I, else C
  };
  const Case cases[] = {
      {"disk.atr", 0, "same", false},    {"disk.atr", 1, "symlink", true},
      {"disk.xfd", 0, "dotted", true},   {"disk.xfd", 1, "hardlink", false},
      {"disk.imd", 0, "hardlink", true}, {"disk.imd", 1, "symlink", false},
      {"disk.imd", 1, "dotted", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " in drive " + char('A' + c.drive) + ", typed " + c.typed +
                 (c.image_operation ? ", I" : ", C"));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    const std::string image = Path(c.image);
    testing_support::EmulatedProgram program;
    auto medium = disk::LibDskTargetFor(image)
                      ? disk::OpenLibDskMedium(*disk::LibDskTargetFor(image))
                      : disk::OpenImageMedium(image);
    program.bios.AddDrive(static_cast<uint8_t>(c.drive), 1, std::move(medium));
    program.rt.drive_images = {image};
    program.console.AddKey("y");
    program.Run([&](Program& p) { FormatDataDisk(p, c.drive); });
    const Bytes before = ReadFile(image);
    ASSERT_GT(before.size(), 300u);

    const std::string typed = std::string(c.typed) == "same"     ? image
                              : std::string(c.typed) == "dotted" ? dir_ + "/./" + c.image
                                                                 : Path("other");
    if (std::string(c.typed) == "symlink") std::filesystem::create_symlink(image, typed);
    if (std::string(c.typed) == "hardlink") std::filesystem::create_hard_link(image, typed);
    std::vector<int> errors;
    program.rt.error.handler = [&](int number) {
      errors.push_back(number);
      program.p.DiskStatus = -1;
    };
    program.console.AddLine(typed);
    program.console.AddKey("x");
    rt::Screen at_key_wait;  // I clears the screen after its last key
    program.console.on_poll = [&] { at_key_wait = program.rt.screen; };
    program.Run([&](Program& p) {
      p.DriveNum = c.drive;
      if (c.image_operation) {
        MakeXfdImage(p);
      } else {
        ReadFileFromAtari(p);
      }
    });
    EXPECT_EQ(errors, std::vector<int>{70});
    EXPECT_EQ(RowStartingWith(at_key_wait, "There were"), "There were  0  errors.");
    EXPECT_TRUE(program.console.Empty());
    EXPECT_TRUE(ReadFile(image) == before) << "the image changed";
  }
}

// Another image moved onto the drive's name while D writes (an .atr, and a LibDsk image): the
// rest of D's sectors fail with 80h (error code 128 on the screen), the header included, the
// moved image is never written, and the end of the operation says what happened. The next
// operation works on the moved image.
TEST_F(LibDskOperations, AnImageReplacedDuringDIsLeftAsItIsAndTheRestIsNotReady) {
  WriteFile(Path("in.bin"), Bytes(5000, 0x5A));
  for (const char* name : {"disk.atr", "disk.imd"}) {
    SCOPED_TRACE(name);
    const std::string image = Path(name);
    const std::string theirs = Path(std::string("theirs") + (name + 4));
    for (const std::string& file : {image, theirs}) {
      testing_support::EmulatedProgram program;
      program.bios.AddDrive(0, 1, disk::OpenMedium(*disk::NameMedium(file), {}, problem_));
      program.console.AddKey("y");
      program.Run([](Program& p) { FormatDataDisk(p, 0); });
    }
    const Bytes their_bytes = ReadFile(theirs);

    testing_support::EmulatedProgram program;
    program.bios.AddDrive(0, 1, disk::OpenMedium(*disk::NameMedium(image), {}, problem_));
    program.console.AddLine(Path("in.bin"));
    program.console.AddKey("x", 19);
    // Polls of the line input first, one per key; then one before each full sector.
    const int typing = static_cast<int>(Path("in.bin").size()) + 1;
    int polls = 0;
    program.console.on_poll = [&] {
      if (++polls == typing + 5) {
        ASSERT_EQ(rename(theirs.c_str(), image.c_str()), 0);
      }
    };
    program.BeginPass();
    WriteFileToAtari(program.p);
    rt::CloseAll(program.rt);
    EXPECT_EQ(program.Row("There were"), "There were  17  errors.");
    EXPECT_EQ(program.Row("         Track =  2 "),
              "         Track =  2         Sector =  1  Error code  128");
    EXPECT_EQ(program.bios.OperationEnded().rfind(image + " was replaced or removed during "
                                                          "the operation",
                                                  0),
              0u);
    EXPECT_TRUE(ReadFile(image) == their_bytes) << "the moved image was written";
    program.console.on_poll = nullptr;
    program.console.AddLine(Path("out.bin"));
    program.console.AddKey("x");
    program.Run(ReadFileFromAtari);
    EXPECT_EQ(program.Row("There were"), "There were  0  errors.") << "the next operation";
  }
}

}  // namespace
}  // namespace varnok
