#include "tallier/file_crc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "crc16/crc16.h"

namespace tallier {
namespace {

// Files this process holds open for reading, over all threads: an open refused for want of
// descriptors is tried again while one of them may still be given back.
std::atomic<int> open_files{0};

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

RuntimeError Failure(int number, const char* doing, const std::string& path, int err) {
  return {number, std::string(doing) + " " + path + " (" + ErrnoText(err) + ")"};
}

// -1 with `err` set when the open fails for good.
int OpenCounted(const std::string& path, int& err) {
  for (;;) {
    // O_NONBLOCK so that a named pipe put in place since the look cannot hang the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      open_files.fetch_add(1);
      return fd;
    }
    if (errno == EINTR) continue;
    if ((errno == EMFILE || errno == ENFILE) && open_files.load() > 0) {
      sched_yield();
      continue;
    }
    err = errno;
    return -1;
  }
}

bool IsSpecial(mode_t mode) {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// Folds the whole file; false with `err` set when a read fails. A read that gives fewer bytes than
// asked and brings the total to the size the file had at its open ends the file there, which
// spares most small files the read that would give 0.
bool ReadToEnd(int fd, ReadAt read_at, uint8_t* buffer, std::size_t size, uint64_t size_at_open,
               uint16_t& crc, int& err) {
  uint64_t offset = 0;
  for (;;) {
    const ssize_t n = read_at(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) return true;
    crc = crc16::CrcUpdateBlock(buffer, static_cast<std::size_t>(n), crc);
    offset += static_cast<uint64_t>(n);
    if (static_cast<std::size_t>(n) < size && offset == size_at_open) return true;
  }
}

void Finish(CrcSlot& slot, FileCrcResult result) {
  slot.result = std::move(result);
  if (slot.done.exchange(CrcSlot::kDone, std::memory_order_acq_rel) == CrcSlot::kAwaited) {
    slot.done.notify_all();
  }
}

// A large file being read by several workers.
struct LargeRead {
  struct Piece {
    uint16_t crc = 0;
    uint64_t bytes = 0;       // what the reads gave, which is what the CRC covers
    int err = 0;              // a read that failed
    bool other_file = false;  // the name no longer opened the file that was measured
  };
  std::string path;
  dev_t device;
  ino_t inode;
  uint64_t segment_bytes;
  ReadAt read_at;
  CrcSlot* slot;
  std::vector<Piece> pieces;
  std::atomic<std::size_t> left;  // pieces not yet read
};

void ReadPiece(LargeRead& large, std::size_t i, uint8_t* buffer) {
  LargeRead::Piece& piece = large.pieces[i];
  int err = 0;
  const int fd = OpenCounted(large.path, err);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != large.device || st.st_ino != large.inode) {
    piece.other_file = true;
  } else {
    uint64_t offset = i * large.segment_bytes;
    const uint64_t end = (i + 1 == large.pieces.size()) ? UINT64_MAX : offset + large.segment_bytes;
    while (offset < end) {
      const uint64_t want = end - offset < kCrcBufferBytes ? end - offset : kCrcBufferBytes;
      const ssize_t n = large.read_at(fd, buffer, want, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        piece.err = errno;
        break;
      }
      if (n == 0) break;
      piece.crc = crc16::CrcUpdateBlock(buffer, static_cast<std::size_t>(n), piece.crc);
      piece.bytes += static_cast<uint64_t>(n);
      offset += static_cast<uint64_t>(n);
    }
  }
  if (fd >= 0) {
    FileCrcResult closing;
    CloseAfterCrc(fd, large.path, closing);
    if (closing.fatal.number != 0 && piece.err == 0) piece.err = EIO;
  }
}

// Joins the pieces once all are read, in the worker that read the last.
void JoinPieces(LargeRead& large, uint8_t* buffer) {
  FileCrcResult result;
  bool gap = false, short_before = false;
  for (std::size_t i = 0; i < large.pieces.size(); ++i) {
    const LargeRead::Piece& piece = large.pieces[i];
    if (piece.err != 0) {
      result.fatal = Failure(kErrorRead, "reading", large.path, piece.err);
      Finish(*large.slot, std::move(result));
      return;
    }
    if (piece.other_file || (short_before && piece.bytes > 0)) gap = true;
    if (piece.bytes < large.segment_bytes) short_before = true;
    result.crc = crc16::CrcCombine(result.crc, piece.crc, piece.bytes);
  }
  if (gap) {
    // The file changed under the pieces: the joined CRC would skip bytes. One stream reads
    // some prefix of it, whatever it does meanwhile.
    result = FileCrc(large.path, buffer, kCrcBufferBytes, UINT64_MAX, DT_UNKNOWN, large.read_at);
  }
  Finish(*large.slot, std::move(result));
}

}  // namespace

int16_t DosErrorOfOpen(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:  // as DOS takes a path it cannot follow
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

int OpenForCrc(const std::string& path, unsigned char type, FileCrcResult& result,
               struct stat& st) {
  const bool special_entry = type == DT_CHR || type == DT_BLK || type == DT_FIFO || type == DT_SOCK;
  if (type == kTypeUnlisted) {
    // Missing, a directory, a device or a dangling link: the directory tells what the name finds.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      result.unlisted = true;
      return -1;
    }
  } else if (special_entry ||
             // A link, or a directory that does not say: the inode tells before anything is opened.
             ((type == DT_LNK || type == DT_UNKNOWN) && stat(path.c_str(), &st) == 0 &&
              IsSpecial(st.st_mode))) {
    result.file_error = kAccessDenied;
    return -1;
  }
  int err = 0;
  const int fd = OpenCounted(path, err);
  if (fd < 0) {
    result.file_error = DosErrorOfOpen(err);
    result.sys_errno = err;
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    result.file_error = kOtherError;
    result.sys_errno = errno;
    CloseAfterCrc(fd, path, result);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory opens on Linux, but not as a file; anything else became special since the look.
    result.file_error = kAccessDenied;
    CloseAfterCrc(fd, path, result);
    return -1;
  }
  return fd;
}

void CloseAfterCrc(int fd, const std::string& path, FileCrcResult& result) {
  // On Linux the descriptor is gone even when close reports EINTR.
  if (close(fd) != 0 && errno != EINTR && result.fatal.number == 0) {
    result.fatal = Failure(kErrorClose, "closing", path, errno);
  }
  open_files.fetch_sub(1);
}

FileCrcResult FileCrc(const std::string& path, uint8_t* buffer, std::size_t size,
                      uint64_t large_from, unsigned char type, ReadAt read_at) {
  FileCrcResult result;
  struct stat st;
  const int fd = OpenForCrc(path, type, result, st);
  if (fd < 0) return result;
  if (static_cast<uint64_t>(st.st_size) >= large_from) {
    result.large = true;
  } else if (int err = 0; !ReadToEnd(fd, read_at, buffer, size, static_cast<uint64_t>(st.st_size),
                                     result.crc, err)) {
    result.fatal = Failure(kErrorRead, "reading", path, err);
  }
  CloseAfterCrc(fd, path, result);
  return result;
}

void FileCrcJob(Workers& workers, const std::string& path, unsigned char type, uint8_t* buffer,
                const CrcSettings& settings, CrcSlot& slot) {
  FileCrcResult result;
  struct stat st;
  const int fd = OpenForCrc(path, type, result, st);
  if (fd < 0) return Finish(slot, std::move(result));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < settings.large_file_bytes) {
    if (int err = 0;
        !ReadToEnd(fd, settings.read_at, buffer, kCrcBufferBytes, size, result.crc, err)) {
      result.fatal = Failure(kErrorRead, "reading", path, err);
    }
    CloseAfterCrc(fd, path, result);
    return Finish(slot, std::move(result));
  }
  // Each worker opens the file itself: a descriptor of this thread means nothing in another.
  CloseAfterCrc(fd, path, result);
  if (result.fatal.number != 0) return Finish(slot, std::move(result));
  const uint64_t segment = settings.segment_bytes;
  const std::size_t count = static_cast<std::size_t>(size / segment + (size % segment ? 1 : 0));
  auto large = std::make_shared<LargeRead>();
  large->path = path;
  large->device = st.st_dev;
  large->inode = st.st_ino;
  large->segment_bytes = segment;
  large->read_at = settings.read_at;
  large->slot = &slot;
  large->pieces.resize(count == 0 ? 1 : count);
  large->left.store(large->pieces.size());
  std::vector<Workers::Task> tasks;
  for (std::size_t i = 0; i < large->pieces.size(); ++i) {
    tasks.push_back([large, i](uint8_t* piece_buffer) {
      ReadPiece(*large, i, piece_buffer);
      if (large->left.fetch_sub(1) == 1) JoinPieces(*large, piece_buffer);
    });
  }
  workers.AddTasks(std::move(tasks));
}

FileCrcResult LargeFileCrc(Workers& workers, const std::string& path, uint64_t segment_bytes,
                           ReadAt read_at) {
  CrcSlot slot;
  const CrcSettings settings{0, segment_bytes, read_at};
  const Workers::Job job = [&](std::size_t, uint8_t* buffer) {
    FileCrcJob(workers, path, DT_UNKNOWN, buffer, settings, slot);
  };
  workers.Start(1, job);
  workers.Wait();
  return std::move(slot.result);
}

}  // namespace tallier
