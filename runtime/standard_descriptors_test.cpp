#include "runtime/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rt {
namespace {

bool IsDevNull(int fd) {
  struct stat st {
  }, null{};
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// Each set of closed standard descriptors, in a child: afterwards each is open on /dev/null the
// other way round, so that using it fails with EBADF as it did while closed; the open ones are
// untouched, and the next open gets a number past 2.
TEST(FillClosedStandardDescriptorsDeathTest, EveryClosedOneGetsDevNull) {
  for (int closed = 1; closed < 8; ++closed) {
    SCOPED_TRACE(closed);
    EXPECT_EXIT(
        {
          for (int fd = 0; fd <= 2; ++fd) {
            if (closed & (1 << fd)) close(fd);
          }
          if (!FillClosedStandardDescriptors("test")) std::_Exit(3);
          for (int fd = 0; fd <= 2; ++fd) {
            const int mode = fcntl(fd, F_GETFL);
            if (mode < 0) std::_Exit(10 + fd);
            if ((closed & (1 << fd)) == 0) continue;
            if (!IsDevNull(fd)) std::_Exit(20 + fd);
            if ((mode & O_ACCMODE) != (fd == 0 ? O_WRONLY : O_RDONLY)) std::_Exit(30 + fd);
            if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0) std::_Exit(40 + fd);
            char byte = 'x';
            const ssize_t used = fd == 0 ? read(fd, &byte, 1) : write(fd, &byte, 1);
            if (used != -1 || errno != EBADF) std::_Exit(60 + fd);
          }
          const int next = open("/dev/null", O_RDONLY);
          if (next <= 2) std::_Exit(50);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace rt
