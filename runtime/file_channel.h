// File number 1: the PC file channel of VARNOK's operations. Every failing statement raises its
// run-time error (errno mapped by ErrnoToError) and returns false; the caller goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct Runtime;

struct FileChannel {
  FileChannel() = default;
  // Writes out what is pending and closes the file, so that no way out of the program loses
  // written bytes. One channel owns its descriptor: no copies.
  ~FileChannel();
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  enum class Mode { kClosed, kInput, kOutput, kBinary };
  Mode mode = Mode::kClosed;
  int fd = -1;
  bool writable = false;  // a binary open of a read-only file can still be read
  std::string name;
  int64_t position = 0;          // binary mode: next byte to read or write
  std::vector<uint8_t> pending;  // binary writes not yet handed to the system
  int64_t pending_at = 0;        // file offset of pending[0]
  int write_errno = 0;  // why a binary open fell back to reading only (EROFS, EACCES, EPERM)
};

// Errors of statements on a channel that is not open, or not open for that statement.
constexpr int kBadFileNumber = 52;  // "Bad file number": file 1 is closed
constexpr int kBadFileMode = 54;    // "Bad file mode": a write to a file open for input, ...

// The run-time error number for an errno of a file service (ENOENT 53, or 76 when a directory
// on the path is missing; EACCES/EPERM/EROFS 70; ENOSPC/EDQUOT/EFBIG 61; ENOMEDIUM 71, or 24 on
// a character device; ...). `name` lets ENOENT tell a missing file from a missing directory, and
// ENOMEDIUM a disk from another device.
int ErrnoToError(int err, std::string_view name);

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

// Opens an existing file for reading (sequential input); never creates one.
bool OpenForReading(Runtime& rt, std::string_view name);
// Opens for writing: creates the file or empties an existing one.
bool OpenForWriting(Runtime& rt, std::string_view name);
// Opens for byte-exact reads and writes at a position starting at 0; creates a missing file.
// A file that may only be read opens for reading.
bool OpenBinary(Runtime& rt, std::string_view name);
// Binary mode: reads n bytes at the position; bytes past the end read as zero bytes.
bool ReadBytes(Runtime& rt, uint8_t* out, std::size_t n);
// Binary mode: writes n bytes at the position (buffered; a failure shows at the latest on close).
bool WriteBytes(Runtime& rt, const uint8_t* in, std::size_t n);
// The file's length in bytes; -1 after a failure.
int64_t FileLength(Runtime& rt);
// Closes file 1 if it is open (writing out what is pending); closing a closed file is no error.
bool CloseFile(Runtime& rt);
// Closes every open file (there is only file 1).
void CloseAll(Runtime& rt);

}  // namespace rt
