// put and write read their PC input whole before they write a sector, so that what they store
// is what the file held: its real bytes, never the zero bytes the file channel pads a short read
// with, and never a mix of two versions of a file another program writes meanwhile.
#include "shell/command_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/file_channel.h"
#include "shell/commands.h"
#include "transfer/transfer.h"

namespace varnok::command_mode {

namespace {

constexpr const char* kNothingWritten = "; nothing was written";

// How long a wait for standard input lasts before SIGINT is looked at again.
constexpr int kInputWaitMs = 100;

}  // namespace

std::string KindRefused(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  if (S_ISFIFO(st.st_mode)) return "is a FIFO";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
  if (S_ISSOCK(st.st_mode)) return "is a socket";
  return {};
}

bool ReadPcFile(Front& f, const std::string& name, const InputLimit& limit,
                std::vector<uint8_t>& bytes) {
  const std::string kind = KindRefused(name);
  if (!kind.empty()) {
    Message(f, name + ": " + kind + kNothingWritten);
    return false;
  }
  Program& p = f.p;
  p.FileSpec = name;
  const int64_t size = OpenFileToSend(p);
  if (size < 0) return false;
  const std::string too_big = " bytes; " + limit.what_takes + kNothingWritten;
  if (size > limit.most) {
    rt::CloseFile(p.rt);
    Message(f, name + " holds " + std::to_string(size) + too_big);
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(size));
  const auto most = static_cast<std::size_t>(limit.most);
  const bool read = rt::ReadToEnd(p.rt, bytes, most);
  const bool changed = read && rt::ChangedSinceOpen(p.rt);
  if (!rt::CloseFile(p.rt) || !read) return false;
  if (changed) {
    Message(f, name + " was changed by another program while it was read" + kNothingWritten);
    return false;
  }
  if (bytes.size() > most) {
    Message(f, name + " holds more than " + std::to_string(most) + too_big);
    return false;
  }
  return true;
}

int ReadStandardInput(Front& f, int fd, std::size_t most, std::vector<uint8_t>& bytes) {
  constexpr std::size_t kPiece = 64 * 1024;
  while (bytes.size() <= most) {
    if (interrupted) {
      Message(f, std::string("stopped by SIGINT while standard input was read") + kNothingWritten);
      return kExitInterrupted;
    }
    pollfd in = {fd, POLLIN, 0};
    const int ready = poll(&in, 1, kInputWaitMs);
    int err = ready < 0 && errno != EINTR ? errno : 0;
    if (ready > 0 && (in.revents & POLLNVAL) != 0) err = EBADF;
    if (ready > 0 && err == 0) {
      const std::size_t start = bytes.size();
      bytes.resize(start + std::min(kPiece, most + 1 - start));
      const ssize_t got = read(fd, bytes.data() + start, bytes.size() - start);
      bytes.resize(start + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got == 0) return kExitGood;
      if (got < 0 && errno != EINTR && errno != EAGAIN) err = errno;
    }
    if (err != 0) {
      Message(f,
              std::string("cannot read standard input: ") + std::strerror(err) + kNothingWritten);
      return kExitFailed;
    }
  }
  return kExitGood;
}

}  // namespace varnok::command_mode
