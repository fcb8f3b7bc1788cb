// The CRC-16 of one whole file, and what its open gave.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tallier/workers.h"

namespace tallier {

// Run-time errors that end the program; the number is also the exit status.
inline constexpr int kErrorRead = 100;   // a read of a file that opened failed
inline constexpr int kErrorWrite = 101;  // writing the list failed (a full disk, /dev/full)
inline constexpr int kErrorClose = 103;  // closing a file that opened failed
inline constexpr int kErrorHeap = 203;   // the read buffers cannot be had

struct RuntimeError {
  int number = 0;     // 0: none
  std::string place;  // what the program was doing, for the report
};

// DOS error codes of an open, as the list shows them.
inline constexpr int16_t kFileNotFound = 2;      // "File not found."
inline constexpr int16_t kPathNotFound = 3;      // "Path not found."
inline constexpr int16_t kTooManyOpenFiles = 4;  // "other error 4"
inline constexpr int16_t kAccessDenied = 5;      // "File access denied.", also for a directory
inline constexpr int16_t kOtherError = -1;       // "other error " and the errno number

int16_t DosErrorOfOpen(int err);
// The text printed from column 25 for a file that did not open.
std::string FileErrorText(int16_t file_error, int sys_errno);

struct FileCrcResult {
  uint16_t crc = 0;        // FileCrcValue; 0 and meaningless unless file_error is 0
  int16_t file_error = 0;  // 0 when the file opened, else a DOS code above
  int sys_errno = 0;       // the errno behind kOtherError
  bool large = false;      // opened and closed again unread: to be read by all workers
  bool unlisted = false;   // a kTypeUnlisted name that is no regular file: not looked at further
  RuntimeError fatal;      // a read or close that failed
};

// Every read of a file's contents goes through this; tests put in one that shortens or stalls.
using ReadAt = ssize_t (*)(int fd, void* buffer, std::size_t count, off_t offset);

struct CrcSettings {
  uint64_t large_file_bytes;  // files of this size and more are read by all workers together
  uint64_t segment_bytes;     // the share of one worker in such a file; a multiple of 32,768
  ReadAt read_at = pread;
};

// The type of a name taken as given, before its directory was read: it stands for itself only
// when it names a regular file (through links); anything else comes back marked unlisted, for the
// directory to tell what the name finds. No d_type has this value.
inline constexpr unsigned char kTypeUnlisted = 0xFF;

// Opens for reading only; -1 with the error in `result`. A directory counts as refused (code 5),
// and so do devices, named pipes and sockets, which DOS would not find as files: those are never
// opened. `type` is the directory's d_type for the entry (DT_UNKNOWN: look at the inode), or
// kTypeUnlisted.
int OpenForCrc(const std::string& path, unsigned char type, FileCrcResult& result, struct stat& st);
// Closes what OpenForCrc opened, in the same thread.
void CloseAfterCrc(int fd, const std::string& path, FileCrcResult& result);

// Reads the file through `buffer` in blocks of `size` bytes until a read gives 0 bytes. A regular
// file of `large_from` bytes or more is only opened, and comes back marked large.
FileCrcResult FileCrc(const std::string& path, uint8_t* buffer, std::size_t size,
                      uint64_t large_from, unsigned char type = 0 /* DT_UNKNOWN */,
                      ReadAt read_at = pread);

// The result of one file of the list, filled by whichever worker finishes it.
struct CrcSlot {
  static constexpr uint32_t kRunning = 0;
  static constexpr uint32_t kDone = 1;     // `result` holds the answer
  static constexpr uint32_t kAwaited = 2;  // still running, and the list writer waits on it
  FileCrcResult result;
  // Notified only when it was kAwaited: most slots are done before the writer gets to them, and
  // a wake for nobody would cost a system call per file.
  std::atomic<uint32_t> done{kRunning};
};

// A job item of the list: the CRC of one file into `slot`. A small file is read here; a large
// one is handed to all workers as segments, each opened and read by the worker that takes it,
// and the partial CRCs are joined in file order. When a segment came back short while a later
// one read data (the file shrank meanwhile), the file is read again in one stream, so that the
// CRC is always that of some prefix of the file.
void FileCrcJob(Workers& workers, const std::string& path, unsigned char type, uint8_t* buffer,
                const CrcSettings& settings, CrcSlot& slot);

// One file read as segments of `segment_bytes` by the workers, as FileCrcJob does for a large one.
FileCrcResult LargeFileCrc(Workers& workers, const std::string& path, uint64_t segment_bytes,
                           ReadAt read_at = pread);

}  // namespace tallier
