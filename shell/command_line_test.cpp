#include "shell/command_line.h"

#include <gtest/gtest.h>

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
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--drive"}, {"--drive", "C=x.atr"}, {"--drive", "A=x.atr,2.88m"},
           {"--drive", "A="}, {"--drive", "x.atr"}, {"--drive", "A=x.atr", "--drive", "a=y.atr"},
           {"stray"}}) {
    EXPECT_FALSE(ParseCommandLine(args).error.empty()) << args.back();
  }
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
}

}  // namespace
}  // namespace varnok
