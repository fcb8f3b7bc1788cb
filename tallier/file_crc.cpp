#include "tallier/file_crc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "crc16/crc16.h"

namespace tallier {
namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

RuntimeError Failure(int number, const char* doing, const std::string& path, int err) {
  return {number, std::string(doing) + " " + path + " (" + ErrnoText(err) + ")"};
}

void CloseAfterCrc(int fd, const std::string& path, FileCrcResult& result) {
  // On Linux the descriptor is gone even when close reports EINTR.
  if (close(fd) != 0 && errno != EINTR && result.fatal.number == 0) {
    result.fatal = Failure(kErrorClose, "closing", path, errno);
  }
}

// Folds everything from the current position on; false with `err` set when a read fails.
bool ReadToEnd(int fd, uint8_t* buffer, std::size_t size, uint16_t& crc, int& err) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) return true;
    crc = crc16::CrcUpdateBlock(buffer, static_cast<std::size_t>(n), crc);
  }
}

}  // namespace

int16_t DosErrorOfOpen(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return kOtherError;
  }
}

std::string FileErrorText(int16_t file_error, int sys_errno) {
  switch (file_error) {
    case kFileNotFound:
      return "File not found.";
    case kPathNotFound:
      return "Path not found.";
    case kAccessDenied:
      return "File access denied.";
    case kOtherError:
      return "other error " + std::to_string(sys_errno);
    default:
      return "other error " + std::to_string(file_error);
  }
}

int OpenForCrc(const std::string& path, FileCrcResult& result, struct stat& st) {
  // O_NONBLOCK so that a named pipe without a writer cannot hang the list at its open.
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result.file_error = DosErrorOfOpen(errno);
    result.sys_errno = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    result.file_error = kOtherError;
    result.sys_errno = errno;
    close(fd);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    // A directory opens on Linux, but not as a file.
    result.file_error = kAccessDenied;
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FileCrcResult FileCrc(const std::string& path, uint8_t* buffer, std::size_t size,
                      uint64_t large_from) {
  FileCrcResult result;
  struct stat st;
  const int fd = OpenForCrc(path, result, st);
  if (fd < 0) return result;
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= large_from) {
    result.large = true;
    CloseAfterCrc(fd, path, result);
    return result;
  }
  int err = 0;
  if (!ReadToEnd(fd, buffer, size, result.crc, err)) {
    result.fatal = Failure(kErrorRead, "reading", path, err);
  }
  CloseAfterCrc(fd, path, result);
  return result;
}

FileCrcResult LargeFileCrc(Workers& workers, const std::string& path, uint64_t segment_bytes) {
  FileCrcResult result;
  struct stat st;
  const int fd = OpenForCrc(path, result, st);
  if (fd < 0) return result;

  if (!S_ISREG(st.st_mode)) {
    // Changed into something without positions since the search: read it in one stream.
    int err = 0;
    workers.Run(1, [&](std::size_t, uint8_t* buffer) {
      if (!ReadToEnd(fd, buffer, kCrcBufferBytes, result.crc, err)) {
        result.fatal = Failure(kErrorRead, "reading", path, err);
      }
    });
    CloseAfterCrc(fd, path, result);
    return result;
  }

  struct Piece {
    uint16_t crc = 0;
    uint64_t bytes = 0;  // what the reads gave, which is what the CRC covers
    int err = 0;
  };
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::size_t count =
      static_cast<std::size_t>(size / segment_bytes + (size % segment_bytes ? 1 : 0));
  std::vector<Piece> pieces(count == 0 ? 1 : count);
  workers.Run(pieces.size(), [&](std::size_t i, uint8_t* buffer) {
    Piece& piece = pieces[i];
    uint64_t offset = i * segment_bytes;
    const uint64_t end = (i + 1 == pieces.size()) ? UINT64_MAX : offset + segment_bytes;
    while (offset < end) {
      const std::size_t want =
          static_cast<std::size_t>(end - offset < kCrcBufferBytes ? end - offset : kCrcBufferBytes);
      const ssize_t n = pread(fd, buffer, want, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        piece.err = errno;
        return;
      }
      if (n == 0) return;
      piece.crc = crc16::CrcUpdateBlock(buffer, static_cast<std::size_t>(n), piece.crc);
      piece.bytes += static_cast<uint64_t>(n);
      offset += static_cast<uint64_t>(n);
    }
  });
  for (const Piece& piece : pieces) {
    if (piece.err != 0) {
      result.fatal = Failure(kErrorRead, "reading", path, piece.err);
      break;
    }
    result.crc = crc16::CrcCombine(result.crc, piece.crc, piece.bytes);
  }
  CloseAfterCrc(fd, path, result);
  return result;
}

}  // namespace tallier
