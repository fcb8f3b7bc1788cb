#include "runtime/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace rt {
namespace {

// SIGQUIT's default action would leave a core file.
void NoCoreFile() {
  rlimit no_core;
  no_core.rlim_cur = no_core.rlim_max = 0;
  setrlimit(RLIMIT_CORE, &no_core);
}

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
          NoCoreFile();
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

// Each of the signals whose handler runs the cleanups waits while a hold lasts (the cleanup does
// not run inside it) and then runs them and ends the program; the hold covers every one of them.
TEST(ExitCleanupsDeathTest, AHoldKeepsEachSignalUntilItEnds) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const sigset_t held = ExitSignals();
    EXPECT_EQ(sigismember(&held, sig), 1) << strsignal(sig);
    EXPECT_EXIT(
        {
          NoCoreFile();
          bool holding = false;
          AddExitCleanup(
              [&holding] { std::fputs(holding ? "ran inside\n" : "ran after\n", stderr); });
          {
            ExitSignalsHeld outer;
            {
              ExitSignalsHeld inner;  // holds nest: the inner end does not let it through
              holding = true;
              raise(sig);
            }
            std::fputs("still held\n", stderr);
            holding = false;
          }
          std::fputs("went on\n", stderr);
          std::exit(0);
        },
        testing::KilledBySignal(sig), "^still held\nran after\n$")
        << strsignal(sig);
  }
}

// SIGXFSZ and SIGPIPE ignored: a write past the file-size limit and one into a pipe nobody
// reads fail with their errno, and the program goes on.
TEST(IgnoreWriteSignalsDeathTest, WritesFailInsteadOfEndingTheProgram) {
  EXPECT_EXIT(
      {
        IgnoreWriteSignals();
        int ends[2];
        if (pipe(ends) != 0) std::exit(3);
        close(ends[0]);
        const bool pipe_failed = write(ends[1], "x", 1) < 0 && errno == EPIPE;
        rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &limit);
        FILE* big = std::tmpfile();
        const bool size_failed = big != nullptr && write(fileno(big), "xy", 2) == 1 &&
                                 write(fileno(big), "z", 1) < 0 && errno == EFBIG;
        limit.rlim_cur = unlimited;  // the death test's capture of standard error is a file too
        setrlimit(RLIMIT_FSIZE, &limit);
        std::fprintf(stderr, "pipe %d size %d\n", pipe_failed, size_failed);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^pipe 1 size 1\n$");
}

}  // namespace
}  // namespace rt
