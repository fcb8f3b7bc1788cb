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

// A file's length and the times of its last write and last change, as fstat gives them: another
// program that writes the file changes them.
struct FileVersion {
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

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
  bool writable = false;  // a binary open of a read-only file, or for reading only, is read only
  std::string name;
  int64_t position = 0;          // binary mode: next byte to read or write
  std::vector<uint8_t> pending;  // binary writes not yet handed to the system
  int64_t pending_at = 0;        // file offset of pending[0]
  int write_errno = 0;  // why a binary open reads only (EROFS, EACCES, EPERM; EBADF: asked for)
  FileVersion opened;   // the file as the open found it
};

// The run-time error number for an errno of a file service (ENOENT 53, or 76 when a directory
// on the path is missing; EACCES/EPERM/EROFS 70; ENOSPC/EDQUOT/EFBIG 61; ENOMEDIUM 71, or 24 on
// a character device; EBADF, a write to a file opened for reading only, 75; ...). `name` lets
// ENOENT tell a missing file from a missing directory, and ENOMEDIUM a disk from another device.
int ErrnoToError(int err, std::string_view name);

// Opens an existing file for reading (sequential input); never creates one.
bool OpenForReading(Runtime& rt, std::string_view name);
// Opens for writing: creates the file or empties an existing one.
bool OpenForWriting(Runtime& rt, std::string_view name);
// Opens for byte-exact reads and writes at a position starting at 0; creates a missing file.
// A file that may only be read opens for reading.
bool OpenBinary(Runtime& rt, std::string_view name);
// Opens an existing file for byte-exact reads at a position starting at 0, for reading only: an
// input that a write never reaches. Never creates one; a write raises 75.
bool OpenBinaryForReading(Runtime& rt, std::string_view name);
// Makes `fd`, a new regular file the caller has just made for reading and writing, file 1 in
// binary mode at position 0, as OpenBinary leaves a file it created; messages name it `name` (the
// file it is made for). The channel owns `fd` from now on. Closes file 1 first.
void AdoptNewBinary(Runtime& rt, int fd, std::string_view name);
// Binary mode: reads n bytes at the position; bytes past the end read as zero bytes.
bool ReadBytes(Runtime& rt, uint8_t* out, std::size_t n);
// Binary mode: the bytes from the position to the end of the file as it is read, whatever length
// it had at the open (a /proc file says 0), into `out`; none are padded. Stops once `out` holds
// more than `most` bytes, so that a file growing without end ends the read too. The position
// moves past them. False after a failure (raised; `out` holds what came before it).
bool ReadToEnd(Runtime& rt, std::vector<uint8_t>& out, std::size_t most);
// Whether file 1's length or times differ from the open's: another program wrote it since. A
// file that cannot be looked at counts as changed.
bool ChangedSinceOpen(Runtime& rt);
// Binary mode: writes n bytes at the position (buffered; a failure shows at the latest on close).
bool WriteBytes(Runtime& rt, const uint8_t* in, std::size_t n);
// The file's length in bytes; -1 after a failure.
int64_t FileLength(Runtime& rt);
// Closes file 1 if it is open (writing out what is pending); closing a closed file is no error.
bool CloseFile(Runtime& rt);
// The same; `stored` gets the bytes the file holds once what was pending is written out (0 for a
// device, which keeps nothing, and for a closed file 1). After a failed write that is all of the
// bytes handed to it that the file will ever hold.
bool CloseFile(Runtime& rt, int64_t& stored);
// Closes every open file (there is only file 1).
void CloseAll(Runtime& rt);

}  // namespace rt
