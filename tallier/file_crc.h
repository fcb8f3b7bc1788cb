// The CRC-16 of one whole file, and what its open gave.
#pragma once

#include <sys/stat.h>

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
  RuntimeError fatal;      // a read or close that failed
};

// Opens for reading only (a directory counts as refused, code 5); -1 with the error in `result`.
int OpenForCrc(const std::string& path, FileCrcResult& result, struct stat& st);

// Reads the file through `buffer` in blocks of `size` bytes until a read gives 0 bytes. A regular
// file of `large_from` bytes or more is only opened, and comes back marked large.
FileCrcResult FileCrc(const std::string& path, uint8_t* buffer, std::size_t size,
                      uint64_t large_from);

// Reads the file in segments of `segment_bytes` (a multiple of kCrcBufferBytes) spread over the
// workers, each with pread into its own buffer, and joins the partial CRCs in file order. The
// last segment reads until a read gives 0 bytes.
FileCrcResult LargeFileCrc(Workers& workers, const std::string& path, uint64_t segment_bytes);

}  // namespace tallier
