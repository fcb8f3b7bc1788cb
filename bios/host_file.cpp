#include "bios/host_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace disk {
namespace {

// A name replaced again and again while it is locked is given up after this many looks.
constexpr int kLockAttempts = 10;

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file system that lacks a flag of renameat2 says so with one of these.
bool Unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

int LockOf(int fd) {
  int r;
  do r = flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r;
}

bool CopyBytes(int from, int to) {
  std::array<uint8_t, 65536> chunk;
  for (off_t offset = 0;;) {
    const ssize_t n = pread(from, chunk.data(), chunk.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, chunk.data(), static_cast<size_t>(n), offset)) return false;
    offset += n;
  }
}

bool SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Locks the file at `path` into `lock`.
bool LockFile(const std::string& path, ImageLock& lock) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = lock.Adopt(fd);
  close(fd);
  return ok;
}

}  // namespace

bool ReadAll(int fd, uint8_t* out, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = 0;  // the file ends early
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* in, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, in + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string NewFileBeside(const std::string& path, int& fd) {
  std::string name = path + ".XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  return fd < 0 ? std::string() : name;
}

int MemoryCopyOf(int from) {
  const int fd = memfd_create("varnok-image", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!CopyBytes(from, fd)) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::string NameOfOpenFile(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

uint8_t StatusForErrno(int err) {
  struct Row {
    int err;
    uint8_t status;
  };
  static constexpr Row kTable[] = {
      {EACCES, kWriteProtected},  // the file or its folder refuses writing
      {EPERM, kWriteProtected},       {EROFS, kWriteProtected},  // a read-only file system
      {ENOENT, kAddressMarkNotFound},  // the file or its folder went away: no formatted disk
      {ENOSPC, kControllerFailure},    // the host cannot hold the bytes
      {EDQUOT, kControllerFailure},   {EIO, kControllerFailure},  // the host's own device failed
  };
  for (const Row& row : kTable) {
    if (row.err == err) return row.status;
  }
  return kControllerFailure;
}

bool FieldsAreOneLayout(int cylinder, int head, int count, const AddressField* fields, int sectors,
                        uint8_t size_code) {
  if (count != sectors) return false;
  std::vector<bool> seen(static_cast<size_t>(sectors) + 1);
  for (int i = 0; i < count; ++i) {
    const AddressField& f = fields[i];
    if (f.cylinder != cylinder || f.head != head || f.size_code != size_code || f.record < 1 ||
        f.record > sectors || seen[f.record]) {
      return false;
    }
    seen[f.record] = true;
  }
  return true;
}

FileIdentity IdentityOf(const struct stat& st) { return {true, st.st_dev, st.st_ino}; }

std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return IdentityOf(st);
  if (errno == ENOENT || errno == ENOTDIR) return FileIdentity{};
  return std::nullopt;
}

bool OperationFile::Same(const FileIdentity& now) {
  if (!file_) file_ = now;
  if (*file_ == now) return true;
  replaced_ = true;
  return false;
}

std::string OperationFile::WhatHappened(const std::string& path) const {
  if (!replaced_) return {};
  const bool made = file_ && !file_->exists;
  return path + (made ? " was created by another program" : " was replaced or removed") +
         " during the operation";
}

std::string OperationFile::ReplacedMessage(const std::string& path) const {
  const std::string what = WhatHappened(path);
  if (what.empty()) return {};
  return what +
         ": the rest of the operation was refused (not ready, 80h), and the file that has the "
         "name now was left as it is.";
}

void OperationFile::End() {
  file_.reset();
  replaced_ = false;
}

Named RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Named::kDone;
  }
  if (errno == EEXIST) return Named::kTaken;
  if (!Unsupported(errno)) return Named::kFailed;
  // A hard link never replaces a name either.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return Named::kDone;
  }
  if (errno == EEXIST) return Named::kTaken;
  // A file system with neither (FAT, say): the name is looked at just before the rename.
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) return Named::kTaken;
  return rename(from.c_str(), to.c_str()) == 0 ? Named::kDone : Named::kFailed;
}

Named ReplaceIfSame(const std::string& from, const std::string& to, const FileIdentity& expected) {
  if (!expected.exists) return RenameNoReplace(from, to);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    // `from` names the file that had the name `to` until now.
    if (IdentityAt(from) == expected) {
      unlink(from.c_str());
      return Named::kDone;
    }
    renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);  // give it back
    return Named::kTaken;
  }
  const int err = errno;
  if (err == ENOENT && IdentityAt(to) == FileIdentity{}) return Named::kTaken;  // removed
  if (!Unsupported(err)) {
    errno = err;
    return Named::kFailed;
  }
  if (IdentityAt(to) != expected) return Named::kTaken;
  return rename(from.c_str(), to.c_str()) == 0 ? Named::kDone : Named::kFailed;
}

namespace {

// The file a name leads to in the end: a symbolic link keeps pointing at the image, which is
// replaced where it really lies.
std::string RealPathOf(const std::string& image) {
  char* real = realpath(image.c_str(), nullptr);
  std::string path = real != nullptr ? real : image;
  free(real);
  return path;
}

// The saved image keeps the permissions and, where allowed, the owner of the old one, `st`.
// 0 or the errno.
int KeepModeAndOwner(int fd, const struct stat& st) {
  if (fchmod(fd, st.st_mode & 07777) != 0) return errno;
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away: the image becomes the user's own, as any editor leaves it.
  }
  return 0;
}

}  // namespace

int WorkingCopy::CopyOf(const std::string& image, const struct stat& st) {
  save_path = RealPathOf(image);
  const int from = open(save_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return errno;
  struct stat opened {};
  if (fstat(from, &opened) != 0 || !SameInode(opened, st)) {
    close(from);
    return ESTALE;  // replaced since the look that gave `st`
  }
  int to = -1;
  path = NewFileBeside(save_path, to);
  bool ok = to >= 0 && CopyBytes(from, to);
  int err = errno;
  if (to >= 0) {
    if (ok) err = KeepModeAndOwner(to, st);
    ok = ok && err == 0;
    close(to);
    if (!ok) Discard();
  }
  close(from);
  return ok ? 0 : err;
}

int WorkingCopy::EmptyLike(const std::string& image, const struct stat& st) {
  save_path = RealPathOf(image);
  int fd = -1;
  path = NewFileBeside(save_path, fd);
  if (fd < 0) return errno;
  const int err = KeepModeAndOwner(fd, st);
  close(fd);
  if (err != 0) Discard();
  return err;
}

int WorkingCopy::NewBeside(const std::string& image) {
  int fd = -1;
  save_path = image;
  path = NewFileBeside(save_path, fd);
  if (fd < 0) return errno;
  const mode_t mask = umask(0);
  umask(mask);
  const bool ok = fchmod(fd, 0666 & ~mask) == 0;
  const int err = errno;
  close(fd);
  if (ok) return 0;
  Discard();
  return err;
}

void WorkingCopy::Discard() const { unlink(path.c_str()); }

Named WorkingCopy::ReplaceImage(ImageLock& lock, const FileIdentity& image) const {
  ImageLock next;
  if (!SyncFile(path) || !LockFile(path, next)) return Named::kFailed;
  const Named named = ReplaceIfSame(path, save_path, image);
  if (named != Named::kDone) return named;
  lock.TakeOver(next);  // the new image had the lock before it had the name
  SyncDirectory(save_path);
  return Named::kDone;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

void SyncDirectory(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

std::string WrongSizeProblem(const std::string& path, int64_t size, const std::string& kind,
                             const std::string& sizes) {
  return path + ": " + std::to_string(size) + " bytes; " + kind + " has exactly " + sizes;
}

int ReserveSpace(int fd, off_t size) {
  int err;
  do err = posix_fallocate(fd, 0, size);
  while (err == EINTR);
  return err;
}

ImageLock::~ImageLock() {
  if (fd_ >= 0) close(fd_);
}

std::string ImageLock::Take(const std::string& path) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // Non-blocking, so that a pipe or a device without a disk never holds the start-up.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      if (errno == ENOENT) return {};
      return path + ": cannot be opened to lock it: " + std::strerror(errno);
    }
    if (LockOf(fd) != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) {
        return path +
               ": in use by another program (it holds the lock on the disk); end that one "
               "first";
      }
      return path + ": cannot be locked: " + std::strerror(err);
    }
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && SameInode(held, named)) {
      if (fd_ >= 0) close(fd_);
      fd_ = fd;
      return {};
    }
    close(fd);  // replaced between the open and the lock: look again
  }
  return path + ": replaced again and again while being locked";
}

bool ImageLock::Adopt(int fd) {
  const int mine = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (mine < 0) return false;
  if (LockOf(mine) != 0) {
    close(mine);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = mine;
  return true;
}

void ImageLock::TakeOver(ImageLock& other) {
  if (fd_ >= 0) close(fd_);
  fd_ = other.fd_;
  other.fd_ = -1;
}

bool ImageLock::Covers(int fd) const {
  struct stat held {
  }, other{};
  return fd_ >= 0 && fstat(fd_, &held) == 0 && fstat(fd, &other) == 0 && SameInode(held, other);
}

}  // namespace disk
