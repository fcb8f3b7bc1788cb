#include "tallier/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tallier {
namespace {

TEST(AttributeByte, DirectoryReadOnlyAndHiddenBits) {
  struct Case {
    bool dir;
    mode_t mode;
    const char* name;
    uint8_t attr;
  };
  for (const Case& c : {Case{true, 0755, "sub", 0x10}, Case{true, 0755, ".", 0x10},
                        Case{true, 0755, "..", 0x10}, Case{true, 0755, ".git", 0x12},
                        Case{true, 0555, "locked", 0x11}, Case{true, 0555, ".", 0x10},
                        Case{true, 0555, "..", 0x10},
                        Case{false, 0644, "a.txt", 0x00}, Case{false, 0444, "a.txt", 0x01},
                        Case{false, 0200, "w", 0x00}, Case{false, 0002, "w", 0x00},
                        Case{false, 0444, ".profile", 0x03}}) {
    EXPECT_EQ(AttributeByte(c.dir, c.mode, c.name), c.attr) << c.name << " " << std::oct << c.mode;
  }
}

}  // namespace
}  // namespace tallier
