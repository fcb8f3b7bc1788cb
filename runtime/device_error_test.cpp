#include "runtime/device_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace rt {
namespace {

TEST(CriticalErrorCode, CodeInTheLowByteDeviceInformationInTheHigh) {
  struct Row {
    int err;
    FileAccess access;
    bool character_device;
    int32_t code;
  };
  const Row rows[] = {
      {EROFS, FileAccess::kCreate, false, 0x0500},  // write protected, creating in the directory
      {EROFS, FileAccess::kWrite, false, 0x0700},   // write protected, writing the data area
      {ENXIO, FileAccess::kOpen, false, 0x0001},    // unknown unit
      {ENODEV, FileAccess::kOpen, true, 0x8001},
      {ENOMEDIUM, FileAccess::kOpen, false, 0x0002},  // drive not ready
      {EIO, FileAccess::kWrite, false, 0x070A},       // write fault
      {EIO, FileAccess::kRead, false, 0x060B},        // read fault
      {EIO, FileAccess::kOther, false, 0x000C},       // general failure
      {ENOSPC, FileAccess::kWrite, true, -1},         // a full disk is no device error
      {EDQUOT, FileAccess::kWrite, false, -1},
      {EFBIG, FileAccess::kWrite, false, -1},
      {ENOENT, FileAccess::kOpen, false, -1},  // not critical: no device error is noted
      {EACCES, FileAccess::kWrite, false, -1},
      {EISDIR, FileAccess::kCreate, false, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CriticalErrorCode(row.err, row.access, row.character_device), row.code) << row.err;
  }
}

TEST(DeviceNameFromMountInfo, BlockDeviceNameElseMountPoint) {
  const std::string mountinfo =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 28 8:17 / /media/USB\\040STICK rw master:2 - vfat /dev/sdb1 rw\n"
      "31 28 253:0 / /srv rw - xfs /dev/mapper/vg0-storage rw\n"
      "32 28 0:28 / /dev/shm rw - tmpfs tmpfs rw\n"
      "33 28 0:28 / /dev/shm rw - tmpfs tmpfs2 rw\n"
      "34 28 0:40 / /net rw - nfs server:/export rw\n";
  EXPECT_EQ(DeviceNameFromMountInfo(mountinfo, 8, 1, "/home/user"), "sda1");
  EXPECT_EQ(DeviceNameFromMountInfo(mountinfo, 8, 17, "/media/USB STICK"), "sdb1");
  EXPECT_EQ(DeviceNameFromMountInfo(mountinfo, 253, 0, "/srv"), "vg0-stor");  // 8 characters
  EXPECT_EQ(DeviceNameFromMountInfo(mountinfo, 0, 28, "/dev/shm"), "/dev/shm");
  EXPECT_EQ(DeviceNameFromMountInfo(mountinfo, 0, 40, "/net/a"), "/net");
  // A device number that no mount shows (btrfs subvolumes): the mount that holds the directory.
  EXPECT_EQ(DeviceNameFromMountInfo(mountinfo, 0, 99, "/media/USB STICK/dir"), "sdb1");
  EXPECT_EQ(DeviceNameFromMountInfo(mountinfo, 0, 99, "/srvx"), "sda1");
}

TEST(DeviceStringFor, DeviceNodeOrFileSystemOfTheDirectory) {
  EXPECT_EQ(DeviceStringFor("/dev/null"), "null");
  EXPECT_EQ(DeviceStringFor("/proc/self/status"), "/proc");
}

}  // namespace
}  // namespace rt
