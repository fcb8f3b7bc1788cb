// What the tests of the commands for scripts share: a command line run over a test BIOS with
// its standard output and error captured, and a directory of the test's own for the PC files.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/commands.h"
#include "testing/files.h"
#include "testing/test_bios.h"

namespace varnok::testing_support {

struct CommandOutcome {
  int status;
  std::string out;
  std::string err;
};

class CommandTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Byte i of the file is i * 7 + i / 256.
  void WriteFile(const std::string& name, std::size_t size) const {
    std::ofstream out(Path(name), std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + i / 256));
  }

  // The command line `args` over `bios`, the data files looked up in `data_dirs`, the images of
  // restore and compare opened by `open_image` (empty: as the program opens them).
  CommandOutcome RunOn(disk::TestBios& bios, const std::vector<std::string>& args,
                       const std::vector<std::string>& data_dirs,
                       const ImageOpener& open_image = {}) const {
    const CommandLine command_line = ParseCommandLine(args);
    EXPECT_EQ(command_line.error, "");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunCommandOn(command_line, bios, data_dirs, false, open_image);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    return {status, out, err};
  }

  ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_.path;
};

}  // namespace varnok::testing_support
