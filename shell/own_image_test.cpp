// The guard that keeps a drive's own image from being written as a PC file or restored onto
// itself, for names with ':' anywhere (as a file name may hold it, and as TYPE: uses it): C and
// I in the menu, read, image and restore in the command mode. Every one compares the file the
// drive's name was parsed into, however the name is spelt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builders/builders.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "testing/test_support.h"
#include "transfer/transfer.h"

namespace varnok {
namespace {

using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::RowStartingWith;

// The scratch folder is the current directory for the test, so that a name may begin with ':'.
class InScratchDir {
 public:
  explicit InScratchDir(const std::filesystem::path& dir)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InScratchDir() { std::filesystem::current_path(before_); }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  std::filesystem::path before_;
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunVarnok(const std::vector<std::string>& args) {
  const CommandLine command_line = ParseCommandLine(args);
  EXPECT_EQ(command_line.error, "");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunCommand(command_line, {});
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  return {status, out, err};
}

struct Name {
  const char* drive;  // what --drive gives after A=
  const char* file;   // the image file it names: how C, I, read and image type it
};
const Name kNames[] = {
    {":ab.atr", ":ab.atr"},     {"a:b.atr", "a:b.atr"},
    {"ab:.atr", "ab:.atr"},     {"backup 12:30.atr", "backup 12:30.atr"},
    {"a:b:c.xfd", "a:b:c.xfd"}, {"d:ir/ab.xfd", "d:ir/ab.xfd"},
    {":ab.imd", ":ab.imd"},     {"a:b.imd", "a:b.imd"},
    {"ab:.imd", "ab:.imd"},     {"d:ir/a:b.imd", "d:ir/a:b.imd"},
    {"imd:a:b.imd", "a:b.imd"}, {"raw::ab.img", ":ab.img"},
    {"raw:a:b.img", "a:b.img"}, {"raw:ab:.img", "ab:.img"},
};

TEST(OwnImage, NamesWithColonsAnywhereAreTheDrivesOwnImageForEveryGuardedOperation) {
  testing_support::ScratchDir scratch;
  InScratchDir here(scratch.path);
  std::filesystem::create_directory("d:ir");
  testing_support::WriteFile("in.bin", Bytes(300, 0x41));
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.drive);
    const std::string drive = std::string("A=") + name.drive;
    ASSERT_EQ(RunVarnok({"--drive", drive, "format"}).status, kExitGood);
    ASSERT_EQ(RunVarnok({"--drive", drive, "write", "in.bin"}).status, kExitGood);
    const Bytes before = ReadFile(name.file);
    ASSERT_FALSE(before.empty());

    for (const char* command : {"read", "image"}) {
      SCOPED_TRACE(command);
      const Outcome run = RunVarnok({"--drive", drive, command, name.file});
      EXPECT_EQ(run.status, kExitFailed);
      EXPECT_EQ(run.err, "varnok: " + std::string(name.file) +
                             " is the image of drive A: itself; nothing written\n");
    }
    // The source named as the drive is, and by its file alone where that is a name restore takes.
    for (const std::string& source : {std::string(name.drive), "./" + std::string(name.drive)}) {
      if (source.rfind("./", 0) == 0 && std::string(name.drive) != name.file) continue;
      SCOPED_TRACE("restore " + source);
      const Outcome run = RunVarnok({"--drive", drive, "restore", source, "--format"});
      EXPECT_EQ(run.status, kExitFailed);
      EXPECT_EQ(run.err,
                "varnok: " + source + " is the image of drive A: itself; nothing written\n");
    }

    // The menu's C and I on the drives the same command line sets up.
    for (const bool image_operation : {false, true}) {
      SCOPED_TRACE(image_operation ? "I" : "C");
      testing_support::EmulatedProgram program;
      const CommandLine command_line = ParseCommandLine({"--drive", drive});
      ASSERT_EQ(SetUpDrives(command_line, program.bios), "");
      program.rt.drive_images = DriveImagePaths(command_line);
      std::vector<int> errors;
      program.rt.error.handler = [&](int number) {
        errors.push_back(number);
        program.p.DiskStatus = -1;
      };
      program.console.AddLine(name.file);
      program.console.AddKey("x");
      rt::Screen at_key_wait;  // I clears the screen after its last key
      program.console.on_poll = [&] { at_key_wait = program.rt.screen; };
      program.Run([&](Program& p) {
        if (image_operation) {
          MakeXfdImage(p);
        } else {
          ReadFileFromAtari(p);
        }
      });
      EXPECT_EQ(errors, std::vector<int>{70});
      EXPECT_EQ(RowStartingWith(at_key_wait, "There were"), "There were  0  errors.");
      EXPECT_TRUE(program.console.Empty());
    }
    EXPECT_TRUE(ReadFile(name.file) == before) << "the image changed";
  }
}

}  // namespace
}  // namespace varnok
