#include "bios/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/files.h"

namespace disk {
namespace {

using varnok::testing_support::Bytes;
using varnok::testing_support::ReadFile;
using varnok::testing_support::ScratchDir;
using varnok::testing_support::WriteFile;

TEST(HostFile, FullReadsTellAShortFileFromAFailure) {
  ScratchDir dir;
  WriteFile(dir / "f", Bytes(100, 0x5A));
  const int fd = open((dir / "f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const Bytes part(20, 0xA5);
  ASSERT_TRUE(WriteAll(fd, part.data(), part.size(), 90));  // past the end: the file grows
  Bytes back(20);
  EXPECT_TRUE(ReadAll(fd, back.data(), back.size(), 90));
  EXPECT_EQ(back, part);
  errno = EBADF;
  EXPECT_FALSE(ReadAll(fd, back.data(), back.size(), 101));  // only 9 bytes are left there
  EXPECT_EQ(errno, 0) << "an early end is not a host failure";
  close(fd);
  errno = 0;
  EXPECT_FALSE(ReadAll(fd, back.data(), back.size(), 0));
  EXPECT_EQ(errno, EBADF);
}

TEST(HostFile, AWorkingCopyReplacesTheFileALinkLeadsToAndKeepsItsMode) {
  ScratchDir dir;
  WriteFile(dir / "disk.imd", Bytes(3000, 1));
  ASSERT_EQ(chmod((dir / "disk.imd").c_str(), 0640), 0);
  std::filesystem::create_symlink(dir / "disk.imd", dir / "link.imd");
  struct stat st {};
  ASSERT_EQ(stat((dir / "link.imd").c_str(), &st), 0);

  WorkingCopy copy;
  ASSERT_EQ(copy.CopyOf(dir / "link.imd", st), 0);
  EXPECT_EQ(copy.save_path, dir / "disk.imd");
  EXPECT_EQ(ReadFile(copy.path), Bytes(3000, 1));
  WriteFile(copy.path, Bytes(5000, 2));
  EXPECT_EQ(ReadFile(dir / "disk.imd"), Bytes(3000, 1)) << "the image changes only when saved";

  ImageLock lock;
  ASSERT_EQ(copy.ReplaceImage(lock, IdentityOf(st)), Named::kDone) << std::strerror(errno);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.imd"));
  EXPECT_EQ(ReadFile(dir / "disk.imd"), Bytes(5000, 2));
  EXPECT_FALSE(std::filesystem::exists(copy.path));
  ASSERT_EQ(stat((dir / "disk.imd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const int fd = open((dir / "disk.imd").c_str(), O_RDONLY);
  EXPECT_TRUE(lock.Covers(fd)) << "the lock moves to the new image";
  close(fd);
}

// A copy is never made of a file that took the image's name after the look the caller made.
TEST(HostFile, AWorkingCopyIsOnlyOfTheFileTheLookFound) {
  ScratchDir dir;
  WriteFile(dir / "disk.imd", Bytes(3000, 1));
  struct stat st {};
  ASSERT_EQ(stat((dir / "disk.imd").c_str(), &st), 0);
  WriteFile(dir / "other.imd", Bytes(3000, 2));
  ASSERT_EQ(rename((dir / "other.imd").c_str(), (dir / "disk.imd").c_str()), 0);
  WorkingCopy copy;
  EXPECT_EQ(copy.CopyOf(dir / "disk.imd", st), ESTALE);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
      << "a copy was left";
}

// Giving a new file the image's name: it takes the name only from the file the operation
// started with (or only where there is none), and any other file that has the name by then
// keeps it and its bytes. The new file keeps its own name then.
TEST(HostFile, ANewFileTakesTheNameOnlyFromTheFileExpected) {
  struct Case {
    const char* what;
    bool image_at_start;    // the name led to a file when the operation started
    const char* meanwhile;  // what happened to the name since: "", "replaced", "removed", "made"
    Named named;
  };
  const Case cases[] = {
      {"new image", false, "", Named::kDone},
      {"new image, made by another meanwhile", false, "made", Named::kTaken},
      {"saved image", true, "", Named::kDone},
      {"saved image, replaced meanwhile", true, "replaced", Named::kTaken},
      {"saved image, removed meanwhile", true, "removed", Named::kTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string image = dir / "disk.imd";
    const std::string fresh = dir / "disk.imd.new";
    if (c.image_at_start) WriteFile(image, Bytes(100, 1));
    const std::optional<FileIdentity> expected = IdentityAt(image);
    ASSERT_TRUE(expected.has_value());
    const std::string meanwhile = c.meanwhile;
    if (meanwhile == "replaced" || meanwhile == "made") {
      WriteFile(dir / "theirs", Bytes(200, 3));
      ASSERT_EQ(rename((dir / "theirs").c_str(), image.c_str()), 0);
    }
    if (meanwhile == "removed") {
      ASSERT_EQ(unlink(image.c_str()), 0);
    }
    WriteFile(fresh, Bytes(300, 2));

    EXPECT_EQ(ReplaceIfSame(fresh, image, *expected), c.named);
    if (c.named == Named::kDone) {
      EXPECT_EQ(ReadFile(image), Bytes(300, 2));
      EXPECT_FALSE(std::filesystem::exists(fresh));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    } else {
      EXPECT_EQ(ReadFile(fresh), Bytes(300, 2)) << "the new file keeps its name and bytes";
      if (meanwhile == "removed") {
        EXPECT_FALSE(std::filesystem::exists(image)) << "a removed image came back";
      } else {
        EXPECT_EQ(ReadFile(image), Bytes(200, 3)) << "the other program's file changed";
      }
    }
  }
}

TEST(HostFile, AnOperationKeepsToTheFileItsFirstLookFound) {
  ScratchDir dir;
  const std::string image = dir / "disk.atr";
  OperationFile operation;
  EXPECT_TRUE(operation.Same(*IdentityAt(image)));  // no file: the operation starts with none
  WriteFile(image, Bytes(10, 1));
  EXPECT_FALSE(operation.Same(*IdentityAt(image)));
  EXPECT_EQ(operation.WhatHappened("disk.atr"),
            "disk.atr was created by another program during the operation");
  operation.End();
  EXPECT_EQ(operation.WhatHappened("disk.atr"), "");
  EXPECT_TRUE(operation.Same(*IdentityAt(image)));  // between operations: the next disk
  EXPECT_TRUE(operation.Same(*IdentityAt(image)));
  WriteFile(dir / "other", Bytes(10, 2));
  ASSERT_EQ(rename((dir / "other").c_str(), image.c_str()), 0);
  EXPECT_FALSE(operation.Same(*IdentityAt(image)));
  EXPECT_EQ(operation.WhatHappened("disk.atr"),
            "disk.atr was replaced or removed during the operation");
  ASSERT_EQ(unlink(image.c_str()), 0);
  EXPECT_FALSE(operation.Same(*IdentityAt(image)));
}

}  // namespace
}  // namespace disk
