// The menu operations on LibDsk images, through the emulated BIOS and the program's own BIOS
// disk routines: F onto a new .imd, D and C round trips, and I making an .xfd of an .imd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "disk/emulated_bios.h"
#include "disk/libdsk_medium.h"
#include "disk/program.h"
#include "diskops/diskops.h"
#include "runtime/command.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "runtime/scripted_console.h"
#include "shell/error_trap.h"
#include "shell/test_support.h"
#include "transfer/transfer.h"

namespace varnok {
namespace {

using testing_support::Bytes;
using testing_support::HowToRepeat;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::RowStartingWith;
using testing_support::SeedFrom;
using testing_support::WriteFile;

// A whole program whose drive A: (360k) holds a LibDsk medium.
struct LibDskProgram : testing_support::EmulatedProgram {
  explicit LibDskProgram(const std::string& spec) {
    bios.AddDrive(0, 1, disk::OpenLibDskMedium(*disk::LibDskTargetFor(spec)));
  }
};

class LibDskOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "libdsk_ops.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Menu letter F onto the drive, answering y.
  static void Format(LibDskProgram& program) {
    program.console.AddKey("y");
    program.Run([](Program& p) { FormatDataDisk(p, 0); });
  }

  std::string dir_;
};

TEST_F(LibDskOperations, AFileGoesThroughDAndCOnANewImdAndStaysAfterTheProgramEnds) {
  const uint32_t seed = SeedFrom("VARNOK_TRANSFER_SEED");
  SCOPED_TRACE(HowToRepeat("VARNOK_TRANSFER_SEED", seed));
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
    for (int n = 1; n <= 720; ++n) {
      SectorBuffer data;
      for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(n * 7 + i * 13 + (n >> 8));
      p.DiskStatus = 0;
      WriteSector(p.bios, p.DiskStatus, p.DriveNum, int16_t((n - 1) / 18),
                  int16_t((n - 1) % 18 + 1), data);
      ASSERT_EQ(p.DiskStatus, 0) << "sector " << n;
      expected.insert(expected.end(), data.begin(), data.begin() + (n <= 3 ? 128 : 256));
    }
  });
  program.console.AddLine(Path("disk.xfd"));
  program.console.AddKey("k", 720);
  rt::Screen at_key_wait;  // the operation clears the screen after its last key
  program.console.on_poll = [&] { at_key_wait = program.rt.screen; };
  program.Run(MakeXfdImage);
  EXPECT_EQ(RowStartingWith(at_key_wait, "There were"), "There were  0  errors.");
  const Bytes xfd = ReadFile(Path("disk.xfd"));
  ASSERT_EQ(xfd.size(), 183936u);
  EXPECT_TRUE(xfd == expected) << "the .xfd differs from the sectors written";
}

}  // namespace
}  // namespace varnok
