#include "runtime/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace rt {
namespace {

TEST(RunExitCleanups, NewestFirstEachOnceWithdrawnOnesNot) {
  std::string order;
  AddExitCleanup([&] { order += "1"; });
  int withdrawn = AddExitCleanup([&] { order += "x"; });
  AddExitCleanup([&] { order += "3"; });
  RemoveExitCleanup(withdrawn);
  RunExitCleanups();
  RunExitCleanups();
  EXPECT_EQ(order, "31");
}

// Each signal runs the cleanups, newest first, and then still ends the program by that signal.
TEST(ExitCleanupsDeathTest, SignalsRunTheCleanupsAndThenKill) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          rlimit no_core;  // SIGQUIT's default action would leave a core file
          no_core.rlim_cur = no_core.rlim_max = 0;
          setrlimit(RLIMIT_CORE, &no_core);
          AddExitCleanup([] { std::fputs("restored terminal\n", stderr); });
          AddExitCleanup([] { std::fputs("saved image\n", stderr); });
          raise(sig);
          std::fputs("went on\n", stderr);
          std::exit(0);
        },
        testing::KilledBySignal(sig), "saved image\nrestored terminal\n$")
        << strsignal(sig);
  }
}

// A signal that comes while the cleanups run at the normal end waits until they are all done.
TEST(ExitCleanupsDeathTest, ASignalDuringTheCleanupsWaitsForThem) {
  EXPECT_EXIT(
      {
        AddExitCleanup([] { std::fputs("second done\n", stderr); });
        AddExitCleanup([] {
          raise(SIGTERM);
          std::fputs("first done\n", stderr);
        });
        RunExitCleanups();
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "first done\nsecond done\n$");
}

}  // namespace
}  // namespace rt
