#include "runtime/file_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/device_error.h"
#include "runtime/runtime.h"
#include "runtime/signals.h"
#include "testing/scripted_console.h"

namespace rt {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class FileChannelTest : public testing::Test {
 protected:
  FileChannelTest() {
    char pattern[] = "/tmp/file_channel_test.XXXXXX";
    dir_ = mkdtemp(pattern);
    rt_.error.handler = [this](int number) { errors_.push_back(number); };
  }
  ~FileChannelTest() override {
    CloseAll(rt_);
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  ScriptedConsole console_;
  RecordingInterpreter interpreter_;
  Runtime rt_{console_, interpreter_};
  std::vector<int> errors_;
};

// Every row of the errno table. ENOENT tells a missing file from a missing directory on the path.
TEST_F(FileChannelTest, ErrnoTable) {
  struct Row {
    int err;
    std::string name;
    int number;
  };
  const Row rows[] = {
      {ENOENT, Path("missing.txt"), 53},
      {ENOENT, "missing.txt", 53},
      {ENOENT, Path("nodir/file"), 76},
      {ENOENT, Path("nodir/deeper/file"), 76},
      {EACCES, "x", 70},
      {EPERM, "x", 70},
      {EROFS, "x", 70},
      {ENOSPC, "x", 61},
      {EDQUOT, "x", 61},
      {EFBIG, "x", 61},
      {ENAMETOOLONG, "x", 64},
      {EINVAL, "x", 64},
      {EMFILE, "x", 67},
      {ENFILE, "x", 67},
      {EIO, "x", 57},
      {ENOTDIR, "x", 76},
      {ENXIO, "x", 68},
      {ENODEV, "x", 68},
      {ENOMEDIUM, "x", 71},          // a drive not ready
      {ENOMEDIUM, "/dev/null", 24},  // not ready, but no disk drive: a timeout
      {EISDIR, "x", 75},
      {EBADF, "x", 75},  // a write to a file opened for reading only
      {EBUSY, "x", 57},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrnoToError(row.err, row.name), row.number) << row.err << " " << row.name;
  }
}

// The errors that real file names give, and that a failed open leaves file 1 closed.
TEST_F(FileChannelTest, FailedOpensRaiseTheirNumber) {
  WriteWhole(Path("plain"), "x");
  mkdir(Path("sub").c_str(), 0777);
  struct Case {
    const char* what;
    bool (*open)(Runtime&, std::string_view);
    std::string name;
    int number;
  };
  const Case cases[] = {
      {"missing file", OpenForReading, Path("missing"), 53},
      {"missing directory", OpenForReading, Path("nodir/file"), 76},
      {"missing directory, write", OpenForWriting, Path("nodir/file"), 76},
      {"a file used as a directory", OpenBinary, Path("plain/file"), 76},
      {"directory for reading", OpenForReading, Path("sub"), 75},
      {"directory for writing", OpenForWriting, Path("sub"), 75},
      {"directory in binary mode", OpenBinary, Path("sub"), 75},
      {"empty name", OpenForReading, "", 64},
      {"embedded zero byte", OpenBinary, Path(std::string("a\0b", 3)), 64},
      {"name too long", OpenForWriting, Path(std::string(300, 'n')), 64},
  };
  for (const Case& c : cases) {
    errors_.clear();
    ASSERT_TRUE(OpenForReading(rt_, Path("plain")));
    EXPECT_FALSE(c.open(rt_, c.name)) << c.what;
    EXPECT_EQ(errors_, std::vector<int>{c.number}) << c.what;
    EXPECT_EQ(rt_.file1.mode, FileChannel::Mode::kClosed) << c.what;
    EXPECT_EQ(rt_.file1.fd, -1) << c.what;
  }
  EXPECT_FALSE(std::ifstream(Path("nodir/file")).good());
  EXPECT_EQ(rt_.error.device_code, 0) << "none of these is a device error";
}

// A typed name the line editor had to cut is a bad file name in every mode, and nothing is made;
// the same text opens once a line input has come that was not cut.
TEST_F(FileChannelTest, ANameCutByTheLineEditorIsABadFileName) {
  const std::string cut = Path(std::string(200, 'c'));
  WriteWhole(cut, "x");
  rt_.cut_line_field = cut;
  for (auto open : {OpenForReading, OpenForWriting, OpenBinary}) {
    errors_.clear();
    EXPECT_FALSE(open(rt_, cut));
    EXPECT_EQ(errors_, std::vector<int>{64});
  }
  EXPECT_EQ(ReadWhole(cut), "x");
  rt_.cut_line_field = Path("other");
  EXPECT_TRUE(OpenForReading(rt_, cut));
}

// A pipe or a device never holds an open: inputs must be regular files, outputs regular files or
// the devices that take every write at once (/dev/null, and /dev/full, a full disk). The rest is
// error 75. A pipe with no one at the other end would block a plain open for ever.
TEST_F(FileChannelTest, SpecialFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink(Path("fifo").c_str(), Path("to-fifo").c_str()), 0);
  WriteWhole(Path("plain"), "x");
  struct Case {
    const char* what;
    bool (*open)(Runtime&, std::string_view);
    std::string name;
    int number;  // 0: opens
  };
  const Case cases[] = {
      {"pipe to read", OpenForReading, Path("fifo"), 75},
      {"link to a pipe to read", OpenForReading, Path("to-fifo"), 75},
      {"pipe to write", OpenForWriting, Path("fifo"), 75},
      {"/dev/zero to read", OpenForReading, "/dev/zero", 75},
      {"/dev/null to read", OpenForReading, "/dev/null", 75},
      {"/dev/zero to write", OpenForWriting, "/dev/zero", 75},
      {"/dev/tty to write", OpenForWriting, "/dev/tty", 75},
      {"/dev/null to write", OpenForWriting, "/dev/null", 0},
      {"/dev/full to write", OpenForWriting, "/dev/full", 0},
      {"a regular file to read", OpenForReading, Path("plain"), 0},
  };
  for (const Case& c : cases) {
    errors_.clear();
    struct stat st;
    if (stat(c.name.c_str(), &st) != 0) continue;  // no /dev/tty in this sandbox
    EXPECT_EQ(c.open(rt_, c.name), c.number == 0) << c.what;
    EXPECT_EQ(errors_, c.number == 0 ? std::vector<int>{} : std::vector<int>{c.number}) << c.what;
    if (c.number == 0) {
      EXPECT_EQ(fcntl(rt_.file1.fd, F_GETFL) & O_NONBLOCK, 0) << c.what << ": reads must wait";
    } else {
      EXPECT_EQ(rt_.file1.mode, FileChannel::Mode::kClosed) << c.what;
    }
    CloseFile(rt_);
  }
  EXPECT_EQ(ReadWhole(Path("plain")), "x");
}

// The drives' images are never opened for writing, under any name: an output open is error 70
// and leaves the image as it was (a missing image is not created); a binary open reads it and
// refuses every write.
TEST_F(FileChannelTest, TheDrivesImagesNeverOpenForWriting) {
  WriteWhole(Path("disk.atr"), "the disk");
  ASSERT_EQ(link(Path("disk.atr").c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(symlink("disk.atr", Path("soft").c_str()), 0);
  rt_.drive_images = {Path("missing.xfd"), Path("disk.atr")};
  for (const std::string& name :
       {Path("disk.atr"), Path("hard"), Path("soft"), dir_ + "/./disk.atr", Path("missing.xfd")}) {
    errors_.clear();
    EXPECT_FALSE(OpenForWriting(rt_, name)) << name;
    EXPECT_EQ(errors_, std::vector<int>{70}) << name;
    EXPECT_EQ(rt_.file1.mode, FileChannel::Mode::kClosed) << name;
  }
  EXPECT_EQ(ReadWhole(Path("disk.atr")), "the disk");
  struct stat st;
  EXPECT_NE(stat(Path("missing.xfd").c_str(), &st), 0) << "the refused open left a file";

  errors_.clear();
  ASSERT_TRUE(OpenBinary(rt_, Path("hard")));
  uint8_t bytes[3] = {};
  EXPECT_TRUE(ReadBytes(rt_, bytes, 3));
  EXPECT_EQ(std::string(bytes, bytes + 3), "the");
  EXPECT_FALSE(WriteBytes(rt_, bytes, 3));
  EXPECT_TRUE(CloseFile(rt_));
  EXPECT_EQ(errors_, std::vector<int>{70});
  EXPECT_EQ(ReadWhole(Path("disk.atr")), "the disk");

  // Any other file still opens for writing.
  errors_.clear();
  EXPECT_TRUE(OpenForWriting(rt_, Path("other")));
  EXPECT_EQ(errors_, std::vector<int>{});
}

TEST_F(FileChannelTest, TooManyOpenFilesIs67) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int next_free = open("/dev/null", O_RDONLY);
  ASSERT_GE(next_free, 0);
  close(next_free);
  struct rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(next_free);  // the next open needs one more descriptor
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  bool opened = OpenForWriting(rt_, Path("new"));
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_FALSE(opened);
  EXPECT_EQ(errors_, std::vector<int>{67});
}

// Opening a socket gives ENXIO: a device error is noted (unknown unit) before 68 is raised.
TEST_F(FileChannelTest, UnavailableDeviceNotesADeviceError) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = Path("socket");
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_FALSE(OpenForReading(rt_, path));
  close(s);
  EXPECT_EQ(errors_, std::vector<int>{68});
  EXPECT_EQ(rt_.error.device_code, 0x0001);
  EXPECT_EQ(rt_.error.device_string, DeviceStringFor(path));
  EXPECT_FALSE(rt_.error.device_string.empty());
}

// /dev/full takes the open and refuses the bytes with ENOSPC when they are handed over: at close
// at the latest, as a full disk, which leaves the last device error's information as it was.
TEST_F(FileChannelTest, DiskFullShowsWhenPendingBytesAreWritten) {
  NoteDeviceError(rt_, 0x0702, "sda1");
  ASSERT_TRUE(OpenBinary(rt_, "/dev/full"));
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_TRUE(WriteBytes(rt_, bytes, sizeof bytes));
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(CloseFile(rt_));
  EXPECT_EQ(errors_, std::vector<int>{61});
  EXPECT_EQ(rt_.error.device_code, 0x0702);
  EXPECT_EQ(rt_.error.device_string, "sda1");
  EXPECT_EQ(rt_.file1.mode, FileChannel::Mode::kClosed);
}

using FileChannelDeathTest = FileChannelTest;

// Past the file-size limit (ulimit -f) a write fails as a full disk does, instead of the signal
// ending the program with the terminal left raw. The limit is set in the child only.
TEST_F(FileChannelDeathTest, TheFileSizeLimitIsADiskFull) {
  EXPECT_EXIT(
      {
        IgnoreWriteSignals();  // the program's start-up
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        OpenBinary(rt_, Path("big.bin"));
        const std::vector<uint8_t> bytes(4096, 0x55);
        WriteBytes(rt_, bytes.data(), bytes.size());
        CloseFile(rt_);
        std::fprintf(stderr, "errors %zu first %d device %d\n", errors_.size(),
                     errors_.empty() ? 0 : errors_[0], rt_.error.device_code);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^errors 1 first 61 device 0\n$");
  EXPECT_EQ(ReadWhole(Path("big.bin")).size(), 1024u);
}

TEST_F(FileChannelTest, BinaryReadsPastTheEndGiveZeroBytes) {
  WriteWhole(Path("five"), "ABCDE");
  ASSERT_TRUE(OpenBinary(rt_, Path("five")));
  EXPECT_EQ(FileLength(rt_), 5);
  std::vector<uint8_t> buf(8, 0xEE);
  ASSERT_TRUE(ReadBytes(rt_, buf.data(), buf.size()));
  EXPECT_EQ(buf, (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E', 0, 0, 0}));
  std::vector<uint8_t> beyond(4, 0xEE);
  ASSERT_TRUE(ReadBytes(rt_, beyond.data(), beyond.size()));
  EXPECT_EQ(beyond, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(FileLength(rt_), 5) << "reading never lengthens the file";
  EXPECT_TRUE(errors_.empty());
}

// What a command reads whole: from the position to the real end, nothing padded; a /proc file
// that says it is empty gives its bytes; a file longer than asked for stops one byte past it.
TEST_F(FileChannelTest, ReadToEndTakesWhatTheFileHoldsAndPadsNothing) {
  WriteWhole(Path("five"), "ABCDE");
  ASSERT_TRUE(OpenBinaryForReading(rt_, Path("five")));
  std::vector<uint8_t> first(2);
  ASSERT_TRUE(ReadBytes(rt_, first.data(), first.size()));
  std::vector<uint8_t> rest;
  ASSERT_TRUE(ReadToEnd(rt_, rest, 100));
  EXPECT_EQ(rest, (std::vector<uint8_t>{'C', 'D', 'E'}));
  std::vector<uint8_t> after;
  ASSERT_TRUE(ReadToEnd(rt_, after, 100));
  EXPECT_TRUE(after.empty()) << "the position is at the end";

  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 256);
  WriteWhole(Path("big"), big);
  for (std::size_t most : {std::size_t{100000}, big.size() - 1, big.size(), big.size() + 1}) {
    ASSERT_TRUE(OpenBinaryForReading(rt_, Path("big")));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadToEnd(rt_, bytes, most));
    const std::size_t want = std::min(most + 1, big.size());
    ASSERT_EQ(bytes.size(), want) << "at most " << most;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big.substr(0, want)) << "at most " << most;
  }

  const std::string version = ReadWhole("/proc/version");
  ASSERT_FALSE(version.empty());
  ASSERT_TRUE(OpenBinaryForReading(rt_, "/proc/version"));
  EXPECT_EQ(FileLength(rt_), 0) << "a /proc file gives no length";
  std::vector<uint8_t> proc;
  ASSERT_TRUE(ReadToEnd(rt_, proc, 100000));
  EXPECT_EQ(std::string(proc.begin(), proc.end()), version);
  EXPECT_FALSE(ChangedSinceOpen(rt_));
  EXPECT_TRUE(errors_.empty());
}

// Another program's write between the open and now shows in the length or the times, even one
// that keeps the length; reading the file is no change; a closed file counts as changed.
TEST_F(FileChannelTest, ChangedSinceOpenSeesAnotherProgramsWrite) {
  struct Case {
    const char* change;
    void (*apply)(const std::string& path);
    bool changed;
  };
  const Case cases[] = {
      {"none", [](const std::string&) {}, false},
      {"cut", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 10), 0); }, true},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; },
       true},
      {"rewritten in place",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "XYZ", 3, 100), 3);
         close(fd);
       },
       true},
  };
  for (const Case& c : cases) {
    WriteWhole(Path("in"), std::string(1000, 'a'));
    // Times of long ago, so that a write now differs from them at any clock resolution.
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("in").c_str(), old_times, 0), 0);
    ASSERT_TRUE(OpenBinaryForReading(rt_, Path("in")));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadToEnd(rt_, bytes, 5000));
    c.apply(Path("in"));
    EXPECT_EQ(ChangedSinceOpen(rt_), c.changed) << c.change;
    ASSERT_TRUE(CloseFile(rt_));
  }
  EXPECT_TRUE(ChangedSinceOpen(rt_)) << "file 1 is closed";
  EXPECT_TRUE(errors_.empty());
}

// Writes wait in `pending`, but every read, length and close sees them, and a read that moved the
// position leaves a hole of zero bytes.
TEST_F(FileChannelTest, BufferedWritesAreSeenByReadsLengthAndClose) {
  ASSERT_TRUE(OpenBinary(rt_, Path("new.bin")));
  const uint8_t abc[3] = {'a', 'b', 'c'};
  ASSERT_TRUE(WriteBytes(rt_, abc, 3));
  EXPECT_EQ(FileLength(rt_), 3);
  uint8_t two[2];
  ASSERT_TRUE(ReadBytes(rt_, two, 2));  // at 3: past the end
  const uint8_t xyz[3] = {'x', 'y', 'z'};
  ASSERT_TRUE(WriteBytes(rt_, xyz, 3));  // at 5
  ASSERT_TRUE(CloseFile(rt_));
  EXPECT_EQ(ReadWhole(Path("new.bin")), std::string("abc\0\0xyz", 8));

  // A large write goes out in pieces and arrives whole.
  std::vector<uint8_t> big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(OpenBinary(rt_, Path("new.bin")));
  for (std::size_t at = 0; at < big.size(); at += 256) {
    ASSERT_TRUE(WriteBytes(rt_, big.data() + at, std::min<std::size_t>(256, big.size() - at)));
  }
  ASSERT_TRUE(CloseFile(rt_));
  EXPECT_EQ(ReadWhole(Path("new.bin")), std::string(big.begin(), big.end()));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileChannelTest, OpenForWritingCreatesOrEmptiesWithTheUmask) {
  WriteWhole(Path("old"), "old contents");
  ASSERT_TRUE(OpenForWriting(rt_, Path("old")));
  ASSERT_TRUE(CloseFile(rt_));
  EXPECT_EQ(ReadWhole(Path("old")), "");

  mode_t old_mask = umask(027);
  bool opened = OpenForWriting(rt_, Path("fresh"));
  umask(old_mask);
  ASSERT_TRUE(opened);
  struct stat st;
  ASSERT_EQ(stat(Path("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileChannelTest, OpenForReadingNeverCreates) {
  EXPECT_FALSE(OpenForReading(rt_, Path("absent")));
  EXPECT_NE(access(Path("absent").c_str(), F_OK), 0);
  EXPECT_TRUE(OpenBinary(rt_, Path("absent"))) << "binary mode creates";
  EXPECT_EQ(access(Path("absent").c_str(), F_OK), 0);
}

// A file that refuses writing (sysfs refuses even root) opens for reading; a write raises 70.
TEST_F(FileChannelTest, BinaryOpenOfAReadOnlyFileReadsAndRefusesWrites) {
  const std::string name = "/sys/devices/system/cpu/online";
  if (access(name.c_str(), R_OK) != 0) GTEST_SKIP() << name << " is not there";
  ASSERT_TRUE(OpenBinary(rt_, name));
  EXPECT_FALSE(rt_.file1.writable);
  uint8_t first = 0;
  ASSERT_TRUE(ReadBytes(rt_, &first, 1));
  EXPECT_NE(first, 0);
  EXPECT_FALSE(WriteBytes(rt_, &first, 1));
  EXPECT_EQ(errors_, std::vector<int>{70});
}

// An input opened for reading only: the descriptor cannot write (so no stray write reaches the
// file), nothing missing is created, reads work and a write raises 75 and changes nothing.
TEST_F(FileChannelTest, BinaryOpenForReadingOnlyNeverWritesNorCreates) {
  WriteWhole(Path("input"), "ABC");
  chmod(Path("input").c_str(), 0644);
  ASSERT_TRUE(OpenBinaryForReading(rt_, Path("input")));
  EXPECT_EQ(fcntl(rt_.file1.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(rt_.file1.mode, FileChannel::Mode::kBinary);
  EXPECT_EQ(FileLength(rt_), 3);
  uint8_t bytes[4] = {};
  ASSERT_TRUE(ReadBytes(rt_, bytes, 4));
  EXPECT_EQ(std::string(bytes, bytes + 4), std::string("ABC\0", 4));
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(WriteBytes(rt_, bytes, 2));
  EXPECT_TRUE(CloseFile(rt_));
  EXPECT_EQ(errors_, std::vector<int>{kPathFileAccessError});
  EXPECT_EQ(ReadWhole(Path("input")), "ABC");

  errors_.clear();
  EXPECT_FALSE(OpenBinaryForReading(rt_, Path("absent")));
  EXPECT_EQ(errors_, std::vector<int>{kFileNotFound});
  EXPECT_NE(access(Path("absent").c_str(), F_OK), 0);
  EXPECT_EQ(rt_.file1.mode, FileChannel::Mode::kClosed);
}

TEST_F(FileChannelTest, OpeningWhileOpenClosesAndWritesOutFirst) {
  WriteWhole(Path("other"), "");
  ASSERT_TRUE(OpenBinary(rt_, Path("first")));
  const uint8_t bytes[2] = {'h', 'i'};
  ASSERT_TRUE(WriteBytes(rt_, bytes, 2));
  ASSERT_TRUE(OpenForReading(rt_, Path("other")));
  EXPECT_EQ(ReadWhole(Path("first")), "hi");
  EXPECT_EQ(rt_.file1.mode, FileChannel::Mode::kInput);
  EXPECT_TRUE(rt_.file1.pending.empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileChannelTest, StatementsOnAClosedFileOrInTheWrongMode) {
  uint8_t byte = 0;
  EXPECT_FALSE(ReadBytes(rt_, &byte, 1));
  EXPECT_FALSE(WriteBytes(rt_, &byte, 1));
  EXPECT_EQ(FileLength(rt_), -1);
  EXPECT_TRUE(CloseFile(rt_)) << "closing a closed file is no error";
  EXPECT_EQ(errors_, (std::vector<int>{kBadFileNumber, kBadFileNumber, kBadFileNumber}));
  errors_.clear();
  ASSERT_TRUE(OpenForWriting(rt_, Path("out")));
  EXPECT_FALSE(ReadBytes(rt_, &byte, 1));
  ASSERT_TRUE(OpenForReading(rt_, Path("out")));
  EXPECT_FALSE(WriteBytes(rt_, &byte, 1));
  EXPECT_EQ(errors_, (std::vector<int>{kBadFileMode, kBadFileMode}));
}

// Pending bytes survive a way out that never reaches CloseFile.
TEST_F(FileChannelTest, ChannelWritesOutPendingBytesWhenDestroyed) {
  {
    ScriptedConsole console;
    RecordingInterpreter interpreter;
    Runtime other(console, interpreter);
    ASSERT_TRUE(OpenBinary(other, Path("kept")));
    const uint8_t bytes[4] = {'k', 'e', 'p', 't'};
    ASSERT_TRUE(WriteBytes(other, bytes, 4));
    EXPECT_EQ(ReadWhole(Path("kept")), "") << "still pending";
  }
  EXPECT_EQ(ReadWhole(Path("kept")), "kept");
}

}  // namespace
}  // namespace rt
