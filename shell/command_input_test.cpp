// The PC input of put and write: the kinds refused by name, a PC file read whole and refused
// past its limit, and standard input read to its end, stopped past its limit, by SIGINT and by a
// failed read.
#include "shell/command_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/commands.h"
#include "testing/files.h"
#include "testing/test_program.h"

namespace varnok::command_mode {
namespace {

using testing_support::Bytes;

std::string Whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A front over a test program whose run-time errors are reported as a command reports them.
class CommandInputTest : public testing::Test {
 protected:
  CommandInputTest() {
    tp_.rt.error.handler = [this](int number) { CommandErrorTrap(f_, number); };
  }
  ~CommandInputTest() override { interrupted = false; }

  // ReadPcFile of `name` with at most `most` bytes; its standard error in `err`.
  bool Read(const std::string& name, int64_t most, Bytes& bytes, std::string& err) {
    testing::internal::CaptureStderr();
    const bool read = ReadPcFile(f_, name, {most, "the test takes " + std::to_string(most)}, bytes);
    err = testing::internal::GetCapturedStderr();
    return read;
  }
  // ReadStandardInput of `fd`; its standard error in `err`.
  int ReadInput(int fd, std::size_t most, Bytes& bytes, std::string& err) {
    testing::internal::CaptureStderr();
    const int status = ReadStandardInput(f_, fd, most, bytes);
    err = testing::internal::GetCapturedStderr();
    return status;
  }

  testing_support::ScratchDir scratch_;
  TestProgram tp_;
  CommandLine command_line_;
  Front f_{tp_.p, command_line_};
};

TEST_F(CommandInputTest, KindRefusedNamesEveryKindThatIsNoFile) {
  const std::string fifo = scratch_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = scratch_ / "link-to-fifo";
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  const std::string socket_path = scratch_ / "socket";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string plain = scratch_ / "plain.bin";
  testing_support::WriteFile(plain, Bytes(10, 1));
  struct Case {
    std::string path;
    std::string kind;
  };
  const Case cases[] = {
      {fifo, "is a FIFO"},
      {link, "is a FIFO"},
      {scratch_.path.string(), "is a directory"},
      {"/dev/zero", "is a device"},
      {"/dev/null", "is a device"},
      {socket_path, "is a socket"},
      {plain, ""},
      {"/proc/version", ""},
      {scratch_ / "missing", ""},  // its open says why
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KindRefused(c.path), c.kind) << c.path;
  close(sock);
}

// Each refusal is one line that says why and that nothing was written; a refused kind is never
// opened (a FIFO with no writer would hold the open).
TEST_F(CommandInputTest, APcFileIsReadWholeOrRefusedWithOneLine) {
  const std::string fifo = scratch_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string hundred = scratch_ / "hundred.bin";
  testing_support::WriteFile(hundred, testing_support::RandomBytes(100, 7));
  struct Case {
    std::string name;
    int64_t most;
    bool read;
    std::string err;
  };
  const Case cases[] = {
      {hundred, 100, true, ""},
      {hundred, 99, false,
       "varnok: " + hundred + " holds 100 bytes; the test takes 99; nothing was written\n"},
      {fifo, 1000, false, "varnok: " + fifo + ": is a FIFO; nothing was written\n"},
      {scratch_.path.string(), 1000, false,
       "varnok: " + scratch_.path.string() + ": is a directory; nothing was written\n"},
      {"/dev/zero", 1000, false, "varnok: /dev/zero: is a device; nothing was written\n"},
      {scratch_ / "missing", 1000, false,
       "varnok: cannot open " + (scratch_ / "missing") + ": File not found\n"},
      // A /proc file gives no length at the open: its bytes count as they are read.
      {"/proc/version", 100000, true, ""},
      {"/proc/version", 10, false,
       "varnok: /proc/version holds more than 10 bytes; the test takes 10; nothing was "
       "written\n"},
  };
  for (const Case& c : cases) {
    Bytes bytes;
    std::string err;
    EXPECT_EQ(Read(c.name, c.most, bytes, err), c.read) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    if (c.read) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Whole(c.name)) << c.name;
    }
    EXPECT_EQ(tp_.rt.file1.fd, -1) << c.name << ": file 1 is closed";
  }
}

TEST_F(CommandInputTest, StandardInputIsReadToItsEnd) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // More than a pipe holds, so that the reader must take it while it is written.
  const Bytes sent = testing_support::RandomBytes(150000, 3);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < sent.size()) {
      const ssize_t n = write(pipe_fds[1], sent.data() + done, sent.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(pipe_fds[1]);
  });
  Bytes bytes;
  std::string err;
  EXPECT_EQ(ReadInput(pipe_fds[0], sent.size(), bytes, err), kExitGood);
  writer.join();
  close(pipe_fds[0]);
  EXPECT_EQ(bytes, sent);
  EXPECT_EQ(err, "");
}

// An input that does not end is read one byte past the limit, and no further.
TEST_F(CommandInputTest, StandardInputStopsOneBytePastTheLimit) {
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  for (std::size_t most : {std::size_t{0}, std::size_t{70000}, std::size_t{158884}}) {
    Bytes bytes;
    std::string err;
    EXPECT_EQ(ReadInput(zero, most, bytes, err), kExitGood);
    EXPECT_EQ(bytes.size(), most + 1);
    EXPECT_EQ(err, "");
  }
  close(zero);
}

TEST_F(CommandInputTest, SigintStopsAWaitForStandardInput) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "some", 4), 4);  // and then nothing more, the writer still there
  std::thread signal([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupted = true;
  });
  Bytes bytes;
  std::string err;
  EXPECT_EQ(ReadInput(pipe_fds[0], 1000, bytes, err), kExitInterrupted);
  signal.join();
  EXPECT_EQ(err, "varnok: stopped by SIGINT while standard input was read; nothing was written\n");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(CommandInputTest, AStandardInputThatCannotBeReadSaysWhy) {
  const int fd = open((scratch_ / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A descriptor nothing has open (not one a capture of standard error may take meanwhile).
  const int closed = 999;
  ASSERT_EQ(fcntl(closed, F_GETFD), -1);
  for (int input : {fd, closed}) {
    Bytes bytes;
    std::string err;
    EXPECT_EQ(ReadInput(input, 1000, bytes, err), kExitFailed);
    EXPECT_EQ(err, std::string("varnok: cannot read standard input: ") + std::strerror(EBADF) +
                       "; nothing was written\n");
  }
  close(fd);
}

}  // namespace
}  // namespace varnok::command_mode
