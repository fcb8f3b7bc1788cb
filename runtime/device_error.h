// What DOS would report about the device of a failing file service: the critical-error code and
// the device string that the error trap shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// What a file service was doing when it failed; says which critical-error code DOS would give.
enum class FileAccess { kOpen, kCreate, kRead, kWrite, kOther };  // kCreate: open for writing

// The DOS critical-error information for an errno, or -1 when DOS would not have called the
// failure critical (a full disk is not: its device information stays as it was). Low byte, the
// critical-error code: 00h write protected (EROFS), 01h unknown unit (ENXIO, ENODEV), 02h drive
// not ready (ENOMEDIUM), 0Ah write fault (EIO on a write or an open for writing), 0Bh read fault
// (EIO on a read), 0Ch general failure (EIO elsewhere).
// High byte, the device information: bit 0 set for a write, bits 1-2 the area (3 the data area for
// reads and writes, 2 the directory for an open that creates or empties, 0 the system area
// otherwise), bit 7 set when the device is not a disk. So a write-protected disk at an open for
// writing is 0500h, in the middle of a write 0700h.
int32_t CriticalErrorCode(int err, FileAccess access, bool character_device);

// The device string for a critical error on file `name`. A disk drive's letter does not exist
// here; instead: for a device node its own name, else the name of the block device that holds
// the file's directory ("sda1", from /proc/self/mountinfo), each cut to 8 characters; for a file
// system with no such device (tmpfs, proc, a network share) its mount point. "" if unknown.
std::string DeviceStringFor(std::string_view name);
// The part of DeviceStringFor that reads a mountinfo text: the mount whose device number is
// major:minor (the last, i.e. topmost, of stacked ones), else the mount with the longest mount
// point that contains `absolute_dir`.
std::string DeviceNameFromMountInfo(std::string_view mountinfo, unsigned major, unsigned minor,
                                    std::string_view absolute_dir);

// Whether `name` is a character device, which DOS would not call a disk.
bool IsCharacterDevice(std::string_view name);
// The directory part of a path ("" for a bare name), trailing slashes ignored.
std::string ParentOf(std::string_view name);

}  // namespace rt
