// What the media over host files share: the folder of a path, syncing it, reserving a new
// file's space, and the lock on the image.
//
// The exclusive lock (flock) a drive holds on its image file, or on the device node of a real
// drive, for the whole run, so that a second program never works on the same disk.
// A lock belongs to an inode, not to a name: a medium that puts a new file in place of the image
// (a save by rename, the first format of a missing image) locks the new file first and lets the
// old one go only after the new one has the name. A program that takes the lock checks that the
// name still leads to the inode it locked, so it never holds a file that was replaced meanwhile.
#pragma once

#include <sys/types.h>

#include <string>

namespace disk {

// The folder that holds `path` ("." for a bare name), to make new files in beside it.
std::string DirectoryOf(const std::string& path);
// Syncs the folder that holds `path`, so that a new name in it survives a crash.
void SyncDirectory(const std::string& path);
// Reserves `size` bytes for the new file `fd` (posix_fallocate), so that a full PC disk fails at
// once instead of leaving holes. Returns 0 or the errno.
int ReserveSpace(int fd, off_t size);

class ImageLock {
 public:
  ImageLock() = default;
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;
  // Takes over `other`'s lock, letting the file held so far go.
  void TakeOver(ImageLock& other);

  // Locks the file at `path` (exclusive, non-blocking). Empty when it is locked, or when there
  // is no file yet (the first format locks the one it makes); else a message naming the file.
  std::string Take(const std::string& path);
  // Locks the open file `fd` (a new file about to take the image's name) and lets the file held
  // so far go. False, and nothing changed, when another program holds `fd`'s file.
  bool Adopt(int fd);
  // Whether the lock is on the inode `fd` is open on.
  bool Covers(int fd) const;

 private:
  int fd_ = -1;
};

}  // namespace disk
