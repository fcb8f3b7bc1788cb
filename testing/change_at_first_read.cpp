// Another program writing a file at the moment a program under test starts to read it, the same
// on every run. Preloaded (LD_PRELOAD) into the program: with VARNOK_CHANGE_FILE set to a path,
// the first read, pread or pread64 of a descriptor open on that file (the same device and inode)
// first changes the file as VARNOK_CHANGE says, then reads:
//   truncate:N   cuts the file to N bytes
//   append:N     adds N bytes ('+') at its end
//   rewrite      turns every byte into its complement, the length kept
// With VARNOK_CHANGE empty nothing changes; later reads are always left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);
using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

PreadFunction RealPread() {
  static auto next = Next<PreadFunction>("pread");
  return next;
}

bool changed_once = false;

void AppendBytes(const char* path, long count) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const std::string more(static_cast<size_t>(count), '+');
  if (write(fd, more.data(), more.size()) < 0) std::abort();
  close(fd);
}

void Complement(const char* path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  fstat(fd, &st);
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  if (RealPread()(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(~b);
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
}

// Changes the file once, at the first read of a descriptor on it.
void ChangeBeforeFirstRead(int fd) {
  const char* path = std::getenv("VARNOK_CHANGE_FILE");
  const char* change = std::getenv("VARNOK_CHANGE");
  if (changed_once || path == nullptr || change == nullptr || *change == '\0') return;
  struct stat open_file {};
  struct stat named {};
  if (fstat(fd, &open_file) != 0 || stat(path, &named) != 0 || open_file.st_dev != named.st_dev ||
      open_file.st_ino != named.st_ino) {
    return;
  }
  changed_once = true;
  const char* colon = std::strchr(change, ':');
  const long count = colon != nullptr ? std::strtol(colon + 1, nullptr, 10) : 0;
  const std::string verb = colon != nullptr ? std::string(change, colon) : std::string(change);
  if (verb == "truncate") {
    if (truncate(path, count) != 0) std::abort();
  } else if (verb == "append") {
    AppendBytes(path, count);
  } else if (verb == "rewrite") {
    Complement(path);
  } else {
    std::abort();  // a test that asks for what this cannot do
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t n) {
  ChangeBeforeFirstRead(fd);
  static auto next = Next<ReadFunction>("read");
  return next(fd, buffer, n);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
  ChangeBeforeFirstRead(fd);
  return RealPread()(fd, buffer, n, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t n, off_t offset) {
  ChangeBeforeFirstRead(fd);
  static auto next = Next<PreadFunction>("pread64");
  return next(fd, buffer, n, offset);
}
