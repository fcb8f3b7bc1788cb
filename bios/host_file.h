// What the media over host files share: full reads and writes, the folder of a path and syncing
// it, reserving a new file's space, new files beside an image and the working copy that replaces
// it by rename, the status of a failed host access, the check of a format's address fields, and
// the lock on the image.
//
// The exclusive lock (flock) a drive holds on its image file, or on the device node of a real
// drive, for the whole run, so that a second program never works on the same disk.
// A lock belongs to an inode, not to a name: a medium that puts a new file in place of the image
// (a save by rename, the first format of a missing image) locks the new file first and lets the
// old one go only after the new one has the name. A program that takes the lock checks that the
// name still leads to the inode it locked, so it never holds a file that was replaced meanwhile.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bios/bios.h"

namespace disk {

// The folder that holds `path` ("." for a bare name), to make new files in beside it.
std::string DirectoryOf(const std::string& path);
// Syncs the folder that holds `path`, so that a new name in it survives a crash.
void SyncDirectory(const std::string& path);
// Reserves `size` bytes for the new file `fd` (posix_fallocate), so that a full PC disk fails at
// once instead of leaving holes. Returns 0 or the errno.
int ReserveSpace(int fd, off_t size);

// All `size` bytes at `offset`, retried when a signal interrupts. False with errno set, or with
// errno 0 when the file ends first.
bool ReadAll(int fd, uint8_t* out, size_t size, off_t offset);
// All `size` bytes at `offset`, retried when a signal interrupts. False with errno set.
bool WriteAll(int fd, const uint8_t* in, size_t size, off_t offset);
// A new file beside `path` (same folder, so that a rename replaces the image atomically).
// Returns its name, or an empty text with errno set.
std::string NewFileBeside(const std::string& path, int& fd);

// A copy in memory of the file open as `from`, seen by this program alone (memfd), for a library
// that opens a file by name and for writing whenever it may: given the copy, it never has the
// file itself open for writing. The copy's fd, or -1 with errno set.
int MemoryCopyOf(int from);
// The name an open file is reached by: "/proc/self/fd/N".
std::string NameOfOpenFile(int fd);
// "disk.img: 368640 bytes; a raw image has exactly 184320 bytes": how an image file whose size
// is not its kind's is refused. `sizes` is what the kind holds ("184320 bytes").
std::string WrongSizeProblem(const std::string& path, int64_t size, const std::string& kind,
                             const std::string& sizes);

// The status a failed host file access gives: EACCES, EPERM, EROFS 03h (write-protected);
// ENOENT 02h (no formatted disk); ENOSPC, EDQUOT, EIO and anything else 20h (controller failure).
uint8_t StatusForErrno(int err);

// Whether a format's `count` address fields are the records 1..`sectors` of `cylinder` and
// `head`, each once, all with `size_code`: the one layout an image without sector IDs can hold.
bool FieldsAreOneLayout(int cylinder, int head, int count, const AddressField* fields, int sectors,
                        uint8_t size_code);

// Which file a name leads to (symbolic links followed), or that it leads to none.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& st);
// The file `path` leads to now: none when it or a folder on the way is missing; nothing known
// when the name cannot be looked at (a folder that may not be searched, say).
std::optional<FileIdentity> IdentityAt(const std::string& path);

// An operation works on the one file it started with. Its first look (after the last End) fixes
// which file, or that there is none; a later look that finds the name leading elsewhere (another
// file renamed over it, the file removed, a file made where there was none) finds it replaced.
// Between operations a new file is simply the disk the next one works on.
class OperationFile {
 public:
  // Whether `now` is the operation's file; the first look of an operation makes it so.
  bool Same(const FileIdentity& now);
  // The operation itself gave the name a new file (a first format, a save).
  void Became(const FileIdentity& now) { file_ = now; }
  // Some look of this operation found the name leading elsewhere.
  bool Replaced() const { return replaced_; }
  void MarkReplaced() { replaced_ = true; }
  // The file the operation works on (no file: exists false); nothing before its first look.
  const std::optional<FileIdentity>& File() const { return file_; }
  // "PATH was replaced or removed during the operation" (or "created by another program" when
  // there was no file); empty when it was not replaced.
  std::string WhatHappened(const std::string& path) const;
  // The same, with what became of the rest of the operation's accesses.
  std::string ReplacedMessage(const std::string& path) const;
  // The operation ended: the next look starts the next one.
  void End();

 private:
  std::optional<FileIdentity> file_;
  bool replaced_ = false;
};

// How giving a file a name that must stay another file's ended.
enum class Named {
  kDone,
  kTaken,   // the name leads to another file (made or put there by another program): untouched
  kFailed,  // errno says why; the file keeps its own name
};
// Gives the file `from` the name `to` only when no file has that name (renameat2 with
// RENAME_NOREPLACE; on a file system without it a hard link, which never replaces; on one with
// neither a look, then a rename). On kDone `from` has gone.
Named RenameNoReplace(const std::string& from, const std::string& to);
// Puts the file `from` in place of `to` only while `to` is the file `expected` (renameat2 with
// RENAME_EXCHANGE, the file swapped out checked, and swapped back when it was another one; on a
// file system without the exchange a look, then a rename). On kDone `from` has gone and the old
// file with it.
Named ReplaceIfSame(const std::string& from, const std::string& to, const FileIdentity& expected);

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

// The file beside an image that takes an operation's changes and then replaces the image by
// rename, so that a crash leaves the old image or the new one, never half of one.
struct WorkingCopy {
  std::string path;       // the copy
  std::string save_path;  // the file it replaces when saved

  // A copy of the image at `image` (the file a symbolic link leads to) beside it, with its
  // permissions and, where allowed, its owner; `st` is the image's. 0 or the errno; ESTALE when
  // the name led to another file than `st`'s by the time it was opened.
  int CopyOf(const std::string& image, const struct stat& st);
  // A new empty file beside the image at `image` (the file a symbolic link leads to), with its
  // permissions and, where allowed, its owner, as CopyOf makes them: for a new image that is to
  // replace it. 0 or the errno.
  int EmptyLike(const std::string& image, const struct stat& st);
  // A new empty file beside `image`, with the permissions the umask gives. 0 or the errno.
  int NewBeside(const std::string& image);
  // Removes the copy.
  void Discard() const;
  // Syncs the copy, locks it and renames it over the image, but only while the image's name
  // leads to `image`, the file the operation started with (for a new image: to no file);
  // `lock` then holds the new image. Anything else leaves the copy where it is: kTaken when the
  // name leads to another file (left as it is), kFailed with errno set.
  Named ReplaceImage(ImageLock& lock, const FileIdentity& image) const;
};

}  // namespace disk
