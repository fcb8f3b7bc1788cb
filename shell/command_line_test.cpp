#include "shell/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/bios.h"

namespace varnok {
namespace {

TEST(CommandLine, NoDriveMeansDriveAHoldingDriveAAtr) {
  CommandLine cl = ParseCommandLine({});
  ASSERT_TRUE(cl.error.empty());
  ASSERT_EQ(cl.drives.size(), 1u);
  EXPECT_EQ(cl.drives[0].drive, 0);
  EXPECT_EQ(cl.drives[0].path, "drive-a.atr");
  EXPECT_EQ(cl.drives[0].drive_type, 1);
}

TEST(CommandLine, DrivesWithKinds) {
  CommandLine cl = ParseCommandLine({"--drive", "a=one.atr", "--drive=B=two.xfd,1.2M"});
  ASSERT_TRUE(cl.error.empty()) << cl.error;
  ASSERT_EQ(cl.drives.size(), 2u);
  EXPECT_EQ(cl.drives[0].drive, 0);
  EXPECT_EQ(cl.drives[0].path, "one.atr");
  EXPECT_EQ(cl.drives[1].drive, 1);
  EXPECT_EQ(cl.drives[1].path, "two.xfd");
  EXPECT_EQ(cl.drives[1].drive_type, 2);
  EXPECT_EQ(ParseCommandLine({"--drive", "A=x.atr,720k"}).drives[0].drive_type, 3);
  EXPECT_EQ(ParseCommandLine({"--drive", "A=x.atr,1.44m"}).drives[0].drive_type, 4);
}

TEST(CommandLine, BadOptionsAreRefused) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"--drive"},
                                             {"--drive", "C=x.atr"},
                                             {"--drive", "A=x.atr,2.88m"},
                                             {"--drive", "A="},
                                             {"--drive", "x.atr"},
                                             {"--drive", "A=x.atr", "--drive", "a=y.atr"},
                                             {"stray"}}) {
    EXPECT_FALSE(ParseCommandLine(args).error.empty()) << args.back();
  }
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
}

// LibDsk takes TYPE:PATH and the paths whose extension names one of its types; a file it
// cannot open stops the start-up with a message naming it.
TEST(SetUpDrives, LibDskMediaByTypeOrExtension) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "setup_drives.XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/junk.imd") << "no image";

  disk::EmulatedBios bios;
  CommandLine cl = ParseCommandLine(
      {"--drive", "A=" + dir + "/new.imd", "--drive", "B=raw:" + dir + "/disk.img,1.2m"});
  ASSERT_EQ(SetUpDrives(cl, bios), "");
  uint8_t type = 0, count = 0;
  ASSERT_EQ(bios.GetDriveParams(1, type, count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(type, 2);
  // A format on each drive makes an image of the drive's LibDsk type when the operation ends.
  bios.Params()[disk::kSectorSizeCode] = 1;
  bios.Params()[disk::kLastSector] = 18;
  for (uint8_t drive : {0, 1}) {
    std::vector<disk::AddressField> fields;
    for (uint8_t r = 1; r <= 18; ++r) fields.push_back({0, 0, r, 1});
    EXPECT_EQ(bios.FormatTrack(drive, 0, 0, 18, fields.data()), 0) << int(drive);
  }
  bios.OperationEnded();
  std::ifstream imd(dir + "/new.imd", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(imd), {}).substr(0, 4), "IMD ");
  EXPECT_EQ(std::filesystem::file_size(dir + "/disk.img"), 18u * 256);

  disk::EmulatedBios other;
  const std::string refused =
      SetUpDrives(ParseCommandLine({"--drive", "A=" + dir + "/junk.imd"}), other);
  EXPECT_EQ(refused.rfind(dir + "/junk.imd: ", 0), 0u) << refused;
  EXPECT_NE(SetUpDrives(ParseCommandLine({"--drive", "A=" + dir + "/disk.img"}), other), "")
      << "a raw image needs raw: in front";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnok
