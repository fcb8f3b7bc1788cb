#include "runtime/file_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/device_error.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"

namespace rt {

namespace {

// Binary writes are handed to the system in pieces of about this size (and before any read).
constexpr std::size_t kFlushSize = 64 * 1024;

// Fails a statement: notes a critical device error when DOS would have had one, then raises
// the mapped run-time error with "<statement> <name>" as the place.
bool Fail(Runtime& rt, int err, FileAccess access, const char* statement, const std::string& name) {
  int32_t code = CriticalErrorCode(err, access, IsCharacterDevice(name));
  if (code >= 0) NoteDeviceError(rt, code, DeviceStringFor(name));
  return RaiseError(rt, ErrnoToError(err, name), std::string(statement) + " " + name);
}

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

FileVersion VersionOf(const struct stat& st) {
  return {st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

void Reset(FileChannel& f) {
  f.mode = FileChannel::Mode::kClosed;
  f.fd = -1;
  f.writable = false;
  f.name.clear();
  f.position = 0;
  f.pending.clear();
  f.pending_at = 0;
  f.write_errno = 0;
  f.opened = {};
}

// Writes the pending bytes at their offset; 0, or the errno that stopped it (ENOSPC when the
// system took no more bytes).
int WritePending(const FileChannel& f) {
  std::size_t done = 0;
  while (done < f.pending.size()) {
    ssize_t n = pwrite(f.fd, f.pending.data() + done, f.pending.size() - done,
                       f.pending_at + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Hands the pending binary writes to the system. A failure drops them (the error is raised).
bool Flush(Runtime& rt) {
  FileChannel& f = rt.file1;
  const int err = WritePending(f);
  f.pending.clear();
  if (err != 0) return Fail(rt, err, FileAccess::kWrite, "PUT", f.name);
  return true;
}

// Whether `st` is the file one of the drives holds as its disk, under any name.
bool IsDriveImage(const Runtime& rt, const struct stat& st) {
  for (const std::string& image : rt.drive_images) {
    struct stat disk;
    if (stat(image.c_str(), &disk) == 0 && disk.st_dev == st.st_dev && disk.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

// /dev/null, and /dev/full (a PC disk that is always full): devices that take a write at once.
bool IsBottomlessDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  for (const char* device : {"/dev/null", "/dev/full"}) {
    struct stat known;
    if (stat(device, &known) == 0 && st.st_rdev == known.st_rdev) return true;
  }
  return false;
}

// What a text open takes: a regular file to read; a regular file, /dev/null or /dev/full to
// write. A pipe or another device would block or never end, and is no PC file.
bool KindAllowed(const struct stat& st, FileChannel::Mode mode) {
  if (S_ISREG(st.st_mode)) return true;
  return mode == FileChannel::Mode::kOutput && IsBottomlessDevice(st);
}

// Binary mode opens for reading and writing unless `read_only`; it then never creates a file.
bool Open(Runtime& rt, std::string_view name_view, FileChannel::Mode mode, bool read_only = false) {
  const std::string name(name_view);  // the caller's text may be file 1's own name
  CloseFile(rt);                      // a failure here has been reported; the open goes on
  FileChannel& f = rt.file1;
  // A typed name the line editor had to cut is not the name typed.
  if (name.empty() || name.find('\0') != std::string::npos || rt.cut_line_field == name) {
    return RaiseError(rt, kBadFileName, "OPEN " + name);
  }
  f.name = name;
  struct stat before;
  const bool existed = stat(name.c_str(), &before) == 0;
  // (A socket cannot be opened at all: its open fails as an unavailable device.)
  if (existed && !S_ISDIR(before.st_mode) && !S_ISSOCK(before.st_mode) &&
      mode != FileChannel::Mode::kBinary && !KindAllowed(before, mode)) {
    Reset(f);
    return RaiseError(rt, kPathFileAccessError, "OPEN " + name);
  }
  // Emptying waits until the file is known to be no drive's disk. Non-blocking, so that a pipe
  // put at the name meanwhile cannot hold the open; cleared again below.
  int flags = O_RDONLY;
  if (mode == FileChannel::Mode::kOutput) flags = O_WRONLY | O_CREAT;
  if (mode == FileChannel::Mode::kBinary && !read_only) flags = O_RDWR | O_CREAT;
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd;
  do fd = open(f.name.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  int err = fd < 0 ? errno : 0;
  bool writable = mode != FileChannel::Mode::kInput && !read_only;
  if (read_only && fd >= 0) err = EBADF;  // what a write then fails with
  if (fd < 0 && mode == FileChannel::Mode::kBinary && !read_only &&
      (err == EACCES || err == EPERM || err == EROFS)) {
    // A file that may only be read still opens, for reading; a write then fails with `err`.
    do fd = open(f.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    writable = false;
  }
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0) {
    int refused = 0;
    if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
      refused = -1;
    } else if (mode != FileChannel::Mode::kBinary && !KindAllowed(st, mode)) {
      refused = kPathFileAccessError;
    } else if (mode == FileChannel::Mode::kOutput && IsDriveImage(rt, st)) {
      refused = kPermissionDenied;  // the disk being read: DOS could never name it
    }
    if (refused != 0) {
      close(fd);
      fd = -1;
      if (!existed) unlink(f.name.c_str());  // made by this open: nothing is left behind
      if (refused > 0) {
        Reset(f);
        return RaiseError(rt, refused, "OPEN " + name);
      }
    } else if (mode == FileChannel::Mode::kBinary && writable && IsDriveImage(rt, st)) {
      writable = false;  // read as a PC file it may be, written never
      err = EACCES;
    }
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd >= 0 && mode == FileChannel::Mode::kOutput && S_ISREG(st.st_mode) &&
      ftruncate(fd, 0) != 0) {
    err = errno;
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    Reset(f);  // the handler finds file 1 closed
    FileAccess access =
        mode == FileChannel::Mode::kInput || read_only ? FileAccess::kOpen : FileAccess::kCreate;
    return Fail(rt, err, access, "OPEN", name);
  }
  f.fd = fd;
  f.mode = mode;
  f.writable = writable;
  f.write_errno = writable ? 0 : err;
  f.position = 0;
  f.opened = VersionOf(st);
  return true;
}

// Refuses a statement on a closed file, or one its mode does not allow.
bool CheckOpen(Runtime& rt, const char* statement, FileChannel::Mode refused) {
  FileChannel& f = rt.file1;
  if (f.mode == FileChannel::Mode::kClosed) return RaiseError(rt, kBadFileNumber, statement);
  if (f.mode == refused) return RaiseError(rt, kBadFileMode, std::string(statement) + " " + f.name);
  return true;
}

}  // namespace

FileChannel::~FileChannel() {
  if (fd < 0) return;
  WritePending(*this);  // a failure has nobody left to tell
  close(fd);
}

int ErrnoToError(int err, std::string_view name) {
  switch (err) {
    case ENOENT: {
      // The kernel says ENOENT for a missing directory on the path as well as a missing file.
      std::string parent = ParentOf(name);
      struct stat st;
      if (!parent.empty() && (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        return kPathNotFound;
      }
      return kFileNotFound;
    }
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit: on DOS the disk would be full
      return kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
      return kBadFileName;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EIO:
      return kDeviceIoError;
    case ENOTDIR:
      return kPathNotFound;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENOMEDIUM:  // drive not ready: a disk drive's error, a timeout on any other device
      return IsCharacterDevice(name) ? kDeviceTimeout : kDiskNotReady;
    case EISDIR:
    case EBADF:  // a write to a file opened for reading only
      return kPathFileAccessError;
    default:
      return kDeviceIoError;
  }
}

bool OpenForReading(Runtime& rt, std::string_view name) {
  return Open(rt, name, FileChannel::Mode::kInput);
}

bool OpenForWriting(Runtime& rt, std::string_view name) {
  return Open(rt, name, FileChannel::Mode::kOutput);
}

bool OpenBinary(Runtime& rt, std::string_view name) {
  return Open(rt, name, FileChannel::Mode::kBinary);
}

bool OpenBinaryForReading(Runtime& rt, std::string_view name) {
  return Open(rt, name, FileChannel::Mode::kBinary, /*read_only=*/true);
}

void AdoptNewBinary(Runtime& rt, int fd, std::string_view name) {
  CloseFile(rt);  // a failure here has been reported; the open goes on
  FileChannel& f = rt.file1;
  f.name = std::string(name);
  f.fd = fd;
  f.mode = FileChannel::Mode::kBinary;
  f.writable = true;
  f.write_errno = 0;
  f.position = 0;
}

// A failed read leaves `out` as it was; the position moves on all the same, so that the next
// read takes the next bytes and a failing read is not repeated.
bool ReadBytes(Runtime& rt, uint8_t* out, std::size_t n) {
  if (!CheckOpen(rt, "GET", FileChannel::Mode::kOutput)) return false;
  FileChannel& f = rt.file1;
  Flush(rt);  // a failure has been reported as the write's; the read goes on
  std::vector<uint8_t> bytes(n, 0);
  std::size_t done = 0;
  int err = 0;
  while (done < n) {
    ssize_t got =
        pread(f.fd, bytes.data() + done, n - done, f.position + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;  // the end of the file: the rest stays zero bytes
    done += static_cast<std::size_t>(got);
  }
  f.position += static_cast<int64_t>(n);
  if (err != 0) return Fail(rt, err, FileAccess::kRead, "GET", f.name);
  std::copy(bytes.begin(), bytes.end(), out);
  return true;
}

bool ReadToEnd(Runtime& rt, std::vector<uint8_t>& out, std::size_t most) {
  if (!CheckOpen(rt, "GET", FileChannel::Mode::kOutput)) return false;
  FileChannel& f = rt.file1;
  Flush(rt);  // a failure has been reported as the write's; the read goes on
  constexpr std::size_t kPiece = 64 * 1024;
  int err = 0;
  while (out.size() <= most) {
    const std::size_t start = out.size();
    out.resize(start + std::min(kPiece, most + 1 - start));
    const ssize_t got = pread(f.fd, out.data() + start, out.size() - start, f.position);
    out.resize(start + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    f.position += got;
  }
  if (err != 0) return Fail(rt, err, FileAccess::kRead, "GET", f.name);
  return true;
}

bool ChangedSinceOpen(Runtime& rt) {
  const FileChannel& f = rt.file1;
  struct stat st;
  return f.mode == FileChannel::Mode::kClosed || fstat(f.fd, &st) != 0 ||
         !(VersionOf(st) == f.opened);
}

bool WriteBytes(Runtime& rt, const uint8_t* in, std::size_t n) {
  if (!CheckOpen(rt, "PUT", FileChannel::Mode::kInput)) return false;
  FileChannel& f = rt.file1;
  if (!f.writable) {
    f.position += static_cast<int64_t>(n);
    return Fail(rt, f.write_errno, FileAccess::kWrite, "PUT", f.name);
  }
  bool ok = true;
  if (!f.pending.empty() && f.position != f.pending_at + static_cast<int64_t>(f.pending.size())) {
    ok = Flush(rt);
  }
  if (f.pending.empty()) f.pending_at = f.position;
  f.pending.insert(f.pending.end(), in, in + n);
  f.position += static_cast<int64_t>(n);
  if (f.pending.size() >= kFlushSize) ok = Flush(rt) && ok;
  return ok;
}

int64_t FileLength(Runtime& rt) {
  if (!CheckOpen(rt, "LOF", FileChannel::Mode::kClosed)) return -1;
  if (!Flush(rt)) return -1;
  struct stat st;
  if (fstat(rt.file1.fd, &st) != 0) {
    Fail(rt, errno, FileAccess::kOther, "LOF", rt.file1.name);
    return -1;
  }
  return st.st_size;
}

bool CloseFile(Runtime& rt) {
  int64_t stored = 0;
  return CloseFile(rt, stored);
}

bool CloseFile(Runtime& rt, int64_t& stored) {
  FileChannel& f = rt.file1;
  stored = 0;
  if (f.mode == FileChannel::Mode::kClosed) return true;
  bool ok = Flush(rt);
  struct stat st;
  if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) stored = st.st_size;
  int err = close(f.fd) != 0 && errno != EINTR ? errno : 0;
  std::string name = f.name;
  Reset(f);
  if (err != 0) return Fail(rt, err, FileAccess::kOther, "CLOSE", name);
  return ok;
}

void CloseAll(Runtime& rt) { CloseFile(rt); }

}  // namespace rt
