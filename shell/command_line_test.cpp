#include "shell/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/bios.h"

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
  // A raw image has the whole disk's size from its first format on.
  EXPECT_EQ(std::filesystem::file_size(dir + "/disk.img"), uintmax_t{atari::kRawImageBytes});

  disk::EmulatedBios other;
  const std::string refused =
      SetUpDrives(ParseCommandLine({"--drive", "A=" + dir + "/junk.imd"}), other);
  EXPECT_EQ(refused.rfind(dir + "/junk.imd: ", 0), 0u) << refused;
  EXPECT_NE(SetUpDrives(ParseCommandLine({"--drive", "A=" + dir + "/disk.img"}), other), "")
      << "a raw image needs raw: in front";
  std::filesystem::remove_all(dir);
}

// A usage error names the usage of the command it stood before (or of the program when there is
// none) and where the help is, never the whole help.
TEST(CommandLine, AUsageErrorShowsOneUsageAndWhereTheHelpIs) {
  const std::string try_help = "Try 'varnok --help' for more information.\n";
  EXPECT_EQ(UsageHint("verify"), "usage: varnok [options] verify [TRACK]\n" + try_help);
  EXPECT_EQ(UsageHint("restore"), "usage: varnok [options] restore IMAGE [--format]\n" + try_help);
  const std::string program = UsageHint("");
  EXPECT_EQ(program.rfind("usage: varnok [--drive LETTER=PATH[,KIND]]... [--help]", 0), 0u);
  EXPECT_EQ(std::count(program.begin(), program.end(), '\n'), 3) << program;
  EXPECT_EQ(program.substr(program.size() - try_help.size()), try_help);
  EXPECT_EQ(UsageHint("frobnicate"), program);
  EXPECT_EQ(CommandNamedIn({"--drive", "A=x.atr,9k", "write", "f"}), "write");
  EXPECT_EQ(CommandNamedIn({"--use", "frobnicate"}), "");
}

// A --drive path that is a pipe, a device (unless the type is a real drive's), a link to one of
// them, or a LibDsk image far larger than any 40-track disk is refused at once with a message
// that names it; nothing is opened that could block.
TEST(SetUpDrives, RefusesPipesDevicesAndHugeImagesWithoutBlocking) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "setup_drives.XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(mkfifo((dir + "/pipe.imd").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe.atr").c_str(), 0666), 0);
  std::filesystem::create_symlink(dir + "/pipe.imd", dir + "/link.imd");
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.imd");
  {
    std::ofstream huge(dir + "/huge.imd");
    huge << "IMD ";
  }
  std::filesystem::resize_file(dir + "/huge.imd", uintmax_t{1} << 30);  // sparse: no disk space
  const std::string refused[] = {
      dir + "/pipe.imd", dir + "/pipe.atr", dir + "/link.imd",
      dir + "/zero.imd", "raw:/dev/zero",   dir + "/huge.imd",
  };
  for (const std::string& path : refused) {
    disk::EmulatedBios bios;
    const std::string problem = SetUpDrives(ParseCommandLine({"--drive", "A=" + path}), bios);
    const std::string file = path.rfind("raw:", 0) == 0 ? path.substr(4) : path;
    EXPECT_EQ(problem.rfind(file + ": ", 0), 0u) << problem;
  }
  std::filesystem::remove_all(dir);
}

// Each image is locked for the run: a second program (here a second set of drives, which holds
// its own lock) is refused at once, and so is a LibDsk image whose lock survived its save by
// rename. When the first lets go, the image is free again.
TEST(SetUpDrives, ALockedImageIsRefused) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "setup_drives.XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/disk.xfd", std::ios::binary) << std::string(atari::kXfdBytes, '\0');
  const CommandLine both =
      ParseCommandLine({"--drive", "A=" + dir + "/disk.xfd", "--drive", "B=" + dir + "/new.imd"});
  {
    disk::EmulatedBios first;
    ASSERT_EQ(SetUpDrives(both, first), "");
    // The first format makes new.imd, which is saved by renaming a new file over the name.
    first.Params()[disk::kSectorSizeCode] = 1;
    first.Params()[disk::kLastSector] = 18;
    std::vector<disk::AddressField> fields;
    for (uint8_t r = 1; r <= 18; ++r) fields.push_back({0, 0, r, 1});
    ASSERT_EQ(first.FormatTrack(1, 0, 0, 18, fields.data()), 0);
    ASSERT_EQ(first.OperationEnded(), "");
    ASSERT_TRUE(std::filesystem::exists(dir + "/new.imd"));
    for (const char* drive : {"A=", "B="}) {
      disk::EmulatedBios second;
      const std::string image = std::string(drive) == "A=" ? "/disk.xfd" : "/new.imd";
      const std::string problem =
          SetUpDrives(ParseCommandLine({"--drive", drive + dir + image}), second);
      EXPECT_NE(problem.find("in use by another program"), std::string::npos) << problem;
    }
  }
  disk::EmulatedBios later;
  EXPECT_EQ(SetUpDrives(both, later), "");
  std::filesystem::remove_all(dir);
}

// Both drives naming one file, by any spelling or link, existing or not yet made, are refused
// as that, not as a file another program holds; two files are two disks.
TEST(SetUpDrives, BothDrivesNamingOneFileAreRefusedAsSuch) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "setup_drives.XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/disk.xfd", std::ios::binary) << std::string(atari::kXfdBytes, '\0');
  std::ofstream(dir + "/other.xfd", std::ios::binary) << std::string(atari::kXfdBytes, '\0');
  std::filesystem::create_hard_link(dir + "/disk.xfd", dir + "/hard.xfd");
  std::filesystem::create_symlink("disk.xfd", dir + "/soft.xfd");
  std::filesystem::create_directory(dir + "/sub");
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {dir + "/disk.xfd", dir + "/./disk.xfd", true},
      {dir + "/disk.xfd", dir + "/hard.xfd", true},
      {dir + "/disk.xfd", dir + "/soft.xfd", true},
      {dir + "/new.imd", dir + "/sub/../new.imd", true},  // neither there yet
      {"imd:" + dir + "/new.imd", dir + "/new.imd", true},
      {"raw:" + dir + "/disk.img", "raw:" + dir + "/sub/../disk.img", true},
      {dir + "/disk.xfd", dir + "/other.xfd", false},
      {dir + "/new.imd", dir + "/sub/new.imd", false},
  };
  for (const Case& c : cases) {
    disk::EmulatedBios bios;
    const std::string problem =
        SetUpDrives(ParseCommandLine({"--drive", "A=" + c.a, "--drive", "B=" + c.b}), bios);
    if (c.same) {
      EXPECT_EQ(problem, "drives A: and B: name the same file (" + c.a + " and " + c.b +
                             "); give each drive a disk of its own");
    } else {
      EXPECT_EQ(problem, "") << c.a << " " << c.b;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnok
