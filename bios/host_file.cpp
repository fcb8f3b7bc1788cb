#include "bios/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace disk {
namespace {

// A name replaced again and again while it is locked is given up after this many looks.
constexpr int kLockAttempts = 10;

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int LockOf(int fd) {
  int r;
  do r = flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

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
