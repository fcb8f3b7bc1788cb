/*
 * Checks the CRC of whole files against BitwiseCrc over the same bytes in memory, both for one
 * stream (FileCrc) and for segments joined by workers (LargeFileCrc). Errors are told apart by
 * where they land: a refused open sets file_error, a failed read sets fatal, and a name left to
 * the directory sets only unlisted. Read functions put in place of pread imitate short reads and a
 * file that shrinks.
 */
#include "tallier/file_crc.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "testing/tallier_test_support.h"

namespace tallier {
namespace {

using test::BitwiseCrc;
using test::ScratchDir;
using test::WriteFile;

// The number in the text comes from two sources: EMFILE prints its DOS code 4, while a code of -1
// prints the errno itself. EIO therefore reads "other error 5" although DOS code 5 means access
// denied.
TEST(FileCrc, OpenErrorsMapToDosCodes) {
  struct Case {
    int err;
    int16_t code;
    const char* text;
  };
  for (const Case& c :
       {Case{ENOENT, 2, "File not found."}, Case{ENOTDIR, 3, "Path not found."},
        Case{EACCES, 5, "File access denied."}, Case{EPERM, 5, "File access denied."},
        Case{EISDIR, 5, "File access denied."}, Case{EMFILE, 4, "other error 4"},
        Case{ENFILE, 4, "other error 4"}, Case{ELOOP, -1, "other error 40"},
        Case{EIO, -1, "other error 5"}}) {
    EXPECT_EQ(DosErrorOfOpen(c.err), c.code) << c.err;
    EXPECT_EQ(FileErrorText(DosErrorOfOpen(c.err), c.err), c.text) << c.err;
  }
}

// A last read that fills the buffer cannot end the file, so one more read has to give 0; a shorter
// one that reaches the size at open ends it at once. The sizes around 32768 are there for that
// difference. UINT64_MAX as the limit keeps these files from being marked large.
TEST(FileCrc, SizesAroundTheBufferAndZeros) {
  ScratchDir dir;
  std::mt19937_64 rng(7);
  std::vector<uint8_t> buffer(kCrcBufferBytes);
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c :
       {Case{"empty", ""}, Case{"abc", "abc"}, Case{"nine", "123456789"},
        Case{"a32767", test::RandomBytes(32767, rng)},
        Case{"a32768", test::RandomBytes(32768, rng)},
        Case{"a32769", test::RandomBytes(32769, rng)}, Case{"zeros", std::string(100000, '\0')}}) {
    WriteFile(dir / c.name, c.bytes);
    const FileCrcResult r = FileCrc(dir / c.name, buffer.data(), buffer.size(), UINT64_MAX);
    EXPECT_EQ(r.file_error, 0) << c.name;
    EXPECT_EQ(r.fatal.number, 0) << c.name;
    EXPECT_FALSE(r.large);
    EXPECT_EQ(r.crc, BitwiseCrc(c.bytes)) << c.name;
  }
}

// Reads that give at most 50 bytes, as some file systems do although more is there.
ssize_t AtMost50Bytes(int fd, void* buffer, std::size_t count, off_t offset) {
  return pread(fd, buffer, count < 50 ? count : 50, offset);
}

// A short read ends the file only when the total equals the size at open. With 51 bytes the first
// read gives 50, which is not 51, so a second read fetches the last byte; with 50 bytes the first
// read is also the last.
TEST(FileCrc, ShortReadsBeforeTheEndDoNotEndTheFile) {
  ScratchDir dir;
  std::mt19937_64 rng(11);
  std::vector<uint8_t> buffer(kCrcBufferBytes);
  for (std::size_t size : {0, 49, 50, 51, 1000, 40000}) {
    const std::string bytes = test::RandomBytes(size, rng);
    WriteFile(dir / "f", bytes);
    const FileCrcResult r =
        FileCrc(dir / "f", buffer.data(), buffer.size(), UINT64_MAX, DT_UNKNOWN, AtMost50Bytes);
    EXPECT_EQ(r.fatal.number, 0);
    EXPECT_EQ(r.crc, BitwiseCrc(bytes)) << size << " bytes";
  }
}

// Each name is tried twice: as an entry of unknown type, where the failure becomes a DOS code, and
// as kTypeUnlisted, where anything but a regular file is handed back before an open is tried, so
// file_error stays 0. The directory sub does open on Linux and is refused only by the fstat that
// follows, while loop fails in the open with ELOOP, which has no DOS code of its own.
TEST(FileCrc, WhatCannotBeOpenedAsAFileAndWhatANameTakenAsGivenLeavesToTheDirectory) {
  ScratchDir dir;
  std::vector<uint8_t> buffer(kCrcBufferBytes);
  std::filesystem::create_directory(dir.path / "sub");
  WriteFile(dir / "plain", "abc");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("plain", dir.path / "to_plain");
  std::filesystem::create_symlink("nowhere", dir.path / "dangling");
  std::filesystem::create_symlink("plain/inside", dir.path / "through_a_file");
  std::filesystem::create_symlink("loop", dir.path / "loop");
  std::filesystem::create_symlink("/dev/zero", dir.path / "zero");
  struct Case {
    const char* name;
    int16_t code;   // found in the directory, whose type it does not say
    bool unlisted;  // taken as given: only a regular file is read
  };
  for (const Case& c :
       {Case{"sub", kAccessDenied, true}, Case{"missing", kFileNotFound, true},
        Case{"dangling", kFileNotFound, true}, Case{"through_a_file", kPathNotFound, true},
        Case{"loop", kOtherError, true}, Case{"fifo", kAccessDenied, true},
        Case{"zero", kAccessDenied, true}, Case{"plain", 0, false}, Case{"to_plain", 0, false},
        Case{"plain/", kPathNotFound, true}}) {
    const FileCrcResult found = FileCrc(dir / c.name, buffer.data(), buffer.size(), UINT64_MAX);
    EXPECT_EQ(found.file_error, c.code) << c.name;
    EXPECT_EQ(found.fatal.number, 0) << c.name;
    const FileCrcResult given =
        FileCrc(dir / c.name, buffer.data(), buffer.size(), UINT64_MAX, kTypeUnlisted);
    EXPECT_EQ(given.unlisted, c.unlisted) << c.name;
    EXPECT_EQ(given.file_error, 0) << c.name;
    EXPECT_EQ(given.crc, c.unlisted ? 0 : 0x9738) << c.name;
  }
}

// This file reports a size of 0, yet the read is still tried, because only what a read gives can
// end the file. The failure must not show as file_error, since the open succeeded.
TEST(FileCrc, AReadThatFailsIsRuntimeError100) {
  std::vector<uint8_t> buffer(kCrcBufferBytes);
  // Offset 0 of a process's own memory is never mapped: the open works, the read fails.
  const FileCrcResult r = FileCrc("/proc/self/mem", buffer.data(), buffer.size(), UINT64_MAX);
  EXPECT_EQ(r.file_error, 0);
  EXPECT_EQ(r.fatal.number, kErrorRead);
  EXPECT_NE(r.fatal.place.find("/proc/self/mem"), std::string::npos);
}

// The limit itself counts as large: 1000 bytes are left unread at a limit of 1000 and read at
// 1001.
TEST(FileCrc, LargeFilesAreLeftForTheSegmentedRead) {
  ScratchDir dir;
  std::vector<uint8_t> buffer(kCrcBufferBytes);
  WriteFile(dir / "big", std::string(1000, 'x'));
  EXPECT_TRUE(FileCrc(dir / "big", buffer.data(), buffer.size(), 1000).large);
  EXPECT_FALSE(FileCrc(dir / "big", buffer.data(), buffer.size(), 1001).large);
}

TEST(FileCrc, SegmentsReadByThreadsCombineToTheWholeFile) {
  const uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::RepeatLine(seed));
  std::mt19937_64 rng(seed);
  ScratchDir dir;
  // Two buffers to a segment, so that a full piece takes more than one read and carries its CRC
  // from one to the next.
  constexpr uint64_t kSegment = 2 * kCrcBufferBytes;
  for (unsigned threads : {1u, 3u, 8u}) {
    Workers workers(threads);
    ASSERT_TRUE(workers.TakeBuffers());
    // An empty file still gets one piece, since no piece would mean no join and no result. One
    // byte over a segment gives two pieces, the second a single byte long, and the last size gives
    // eight.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{kSegment - 1}, std::size_t{kSegment},
          std::size_t{kSegment + 1}, std::size_t{7 * kSegment + 12345}}) {
      const std::string bytes = test::RandomBytes(size, rng);
      WriteFile(dir / "f", bytes);
      const FileCrcResult r = LargeFileCrc(workers, dir / "f", kSegment);
      EXPECT_EQ(r.file_error, 0);
      EXPECT_EQ(r.fatal.number, 0);
      EXPECT_EQ(r.crc, BitwiseCrc(bytes)) << size << " bytes, " << threads << " threads";
    }
  }
}

TEST(FileCrc, DevicesPipesAndSocketsAreDeniedWithoutBeingRead) {
  ScratchDir dir;
  std::vector<uint8_t> buffer(kCrcBufferBytes);
  ASSERT_EQ(mkfifo((dir / "idle_fifo").c_str(), 0644), 0);  // no writer: a read would wait
  std::filesystem::create_symlink("/dev/zero", dir.path / "zero_link");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir / "sock";
  // Strictly less, so that a zero byte from the cleared addr is left to end the path.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  // Binding is what creates the socket's entry in the directory.
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/urandom"),
                                  dir / "idle_fifo", dir / "zero_link", sock_path}) {
    const FileCrcResult r = FileCrc(path, buffer.data(), buffer.size(), UINT64_MAX);
    EXPECT_EQ(r.file_error, kAccessDenied) << path;
    EXPECT_EQ(r.fatal.number, 0) << path;
  }
  close(sock);
}

// Reads of the second segment come back empty, as when the file shrank below it before that
// segment was read while a later one was already done.
constexpr uint64_t kShortSegment = 2 * kCrcBufferBytes;
// Only the offset where a read starts is tested. That is enough because a piece never reads past
// its own end, and a single stream of full buffers arrives exactly at the start of the second
// segment.
ssize_t SecondSegmentEmpty(int fd, void* buffer, std::size_t count, off_t offset) {
  if (offset >= static_cast<off_t>(kShortSegment) &&
      offset < static_cast<off_t>(2 * kShortSegment)) {
    return 0;
  }
  return pread(fd, buffer, count, offset);
}

// The file makes six pieces. Piece 1 comes back with 0 bytes and piece 2 with data, which
// JoinPieces takes as a gap: combining them would give a CRC with a hole in it. It reads the file
// again through the same read function, and that stream stops at the end of the first segment. The
// thread count must not matter, as the join waits for the last piece.
TEST(FileCrc, ASegmentThatComesBackShortGivesTheCrcOfAPrefix) {
  const uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::RepeatLine(seed));
  std::mt19937_64 rng(seed);
  ScratchDir dir;
  const std::string bytes = test::RandomBytes(5 * kShortSegment + 999, rng);
  WriteFile(dir / "f", bytes);
  for (unsigned threads : {1u, 4u}) {
    Workers workers(threads);
    ASSERT_TRUE(workers.TakeBuffers());
    const FileCrcResult r = LargeFileCrc(workers, dir / "f", kShortSegment, SecondSegmentEmpty);
    EXPECT_EQ(r.file_error, 0);
    EXPECT_EQ(r.fatal.number, 0);
    // Read in one stream, the file ends where the read first gave nothing.
    EXPECT_EQ(r.crc, BitwiseCrc(bytes.substr(0, kShortSegment))) << threads << " threads";
  }
}

}  // namespace
}  // namespace tallier
