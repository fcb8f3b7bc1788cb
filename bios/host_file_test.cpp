#include "bios/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
  ASSERT_TRUE(copy.ReplaceImage(lock)) << std::strerror(errno);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.imd"));
  EXPECT_EQ(ReadFile(dir / "disk.imd"), Bytes(5000, 2));
  EXPECT_FALSE(std::filesystem::exists(copy.path));
  ASSERT_EQ(stat((dir / "disk.imd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const int fd = open((dir / "disk.imd").c_str(), O_RDONLY);
  EXPECT_TRUE(lock.Covers(fd)) << "the lock moves to the new image";
  close(fd);
}

}  // namespace
}  // namespace disk
