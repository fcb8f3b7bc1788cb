#include "runtime/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rt {

bool FillClosedStandardDescriptors(const char* program) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Open the other way round, so that it stays what a closed one is to its user: a read of
    // standard input, a write of standard output or error fails with EBADF. Left open across
    // exec, as a standard descriptor is.
    int opened;
    do opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    while (opened < 0 && errno == EINTR);
    // The lowest free number is this one, those below it being open by now; moved to be sure.
    if (opened >= 0 && opened != fd) {
      const int moved = dup2(opened, fd);
      const int err = errno;
      close(opened);
      errno = err;
      opened = moved;
    }
    if (opened == fd) continue;
    // Nothing else is open yet, so descriptor 2 is standard error or closed.
    std::fprintf(stderr, "%s: descriptor %d is closed and /dev/null cannot be opened for it: %s\n",
                 program, fd, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace rt
