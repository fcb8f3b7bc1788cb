#include "runtime/signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rt {
namespace {

constexpr int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// SIGQUIT's default action would leave a core file.
void NoCoreFile() {
  rlimit no_core;
  no_core.rlim_cur = no_core.rlim_max = 0;
  setrlimit(RLIMIT_CORE, &no_core);
}

// As a kill from outside: to the process, not to this thread (which blocks the exit signals).
void SendToProcess(int sig) { kill(getpid(), sig); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The signal thread ends the process; a child that outlives the wait says so.
[[noreturn]] void WaitToBeEnded() {
  Pause(10000);
  std::fputs("went on\n", stderr);
  std::exit(0);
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
  for (int sig : kExitSignals) {
    EXPECT_EXIT(
        {
          NoCoreFile();
          StartExitSignalThread();
          AddExitCleanup([] { std::fputs("restored terminal\n", stderr); });
          AddExitCleanup([] { std::fputs("saved image\n", stderr); });
          SendToProcess(sig);
          WaitToBeEnded();
        },
        testing::KilledBySignal(sig), "^saved image\nrestored terminal\n$")
        << strsignal(sig);
  }
}

// The program's own code allocates when the signal comes, and the cleanups allocate too: they
// run beside it, never inside malloc, so the heap stays whole (a handler that ran them there
// broke it now and then). The signal comes from another process at a random moment.
TEST(ExitCleanupsDeathTest, CleanupsThatAllocateRunWhileTheProgramAllocates) {
  for (int round = 0; round < 20; ++round) {
    EXPECT_EXIT(
        {
          StartExitSignalThread();
          AddExitCleanup([] {
            std::vector<std::string> saved(2000, std::string(300, 's'));
            std::fprintf(stderr, "saved %zu\n", saved.size());
          });
          const unsigned delay_us = 200 + static_cast<unsigned>(round) * 150;
          if (fork() == 0) {
            usleep(delay_us);
            kill(getppid(), SIGTERM);
            _exit(0);
          }
          std::vector<std::unique_ptr<char[]>> blocks(64);
          for (std::size_t n = 0;; ++n) {
            std::unique_ptr<char[]>& block = blocks[n % blocks.size()];
            block.reset(new char[16 + n % 4096]);
            block[0] = static_cast<char>(n);
          }
        },
        testing::KilledBySignal(SIGTERM), "^saved 2000\n$")
        << "round " << round;
  }
}

// A signal that comes while the cleanups run at the normal end waits until they are all done.
TEST(ExitCleanupsDeathTest, ASignalDuringTheCleanupsWaitsForThem) {
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        AddExitCleanup([] { std::fputs("second done\n", stderr); });
        AddExitCleanup([] {
          SendToProcess(SIGTERM);
          Pause(200);
          std::fputs("first done\n", stderr);
        });
        RunExitCleanups();
        WaitToBeEnded();
      },
      testing::KilledBySignal(SIGTERM), "^first done\nsecond done\n$");
}

// Each of the exit signals waits while a hold lasts (the cleanup does not run inside it) and
// then runs them and ends the program; holds nest. Letting the hold go for a wait lets it in.
TEST(ExitCleanupsDeathTest, AHoldKeepsEachSignalUntilItEnds) {
  for (int sig : kExitSignals) {
    const sigset_t set = ExitSignals();
    EXPECT_EQ(sigismember(&set, sig), 1) << strsignal(sig);
    EXPECT_EXIT(
        {
          NoCoreFile();
          StartExitSignalThread();
          static std::atomic<bool> holding{false};
          AddExitCleanup([] { std::fputs(holding ? "ran inside\n" : "ran after\n", stderr); });
          {
            ExitCleanupsHeld outer;
            {
              ExitCleanupsHeld inner;  // the inner end does not let it through
              holding = true;
              SendToProcess(sig);
              Pause(200);
            }
            Pause(100);
            std::fputs("still held\n", stderr);
            holding = false;
          }
          WaitToBeEnded();
        },
        testing::KilledBySignal(sig), "^still held\nran after\n$")
        << strsignal(sig);
  }
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        AddExitCleanup([] { std::fputs("ran in the wait\n", stderr); });
        ExitCleanupsHeld held;
        SendToProcess(SIGTERM);
        Pause(100);
        std::fputs("held\n", stderr);
        {
          ExitCleanupsLetGo wait;
          Pause(10000);
        }
        std::fputs("went on\n", stderr);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^held\nran in the wait\n$");
}

// The exit signals are blocked in the thread that started the signal thread and in every thread
// made after it, so that none of them ever runs a handler; the signal thread takes them.
TEST(ExitSignalThreadDeathTest, EveryThreadMadeAfterBlocksTheExitSignals) {
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        auto all_blocked = [] {
          sigset_t mask;
          pthread_sigmask(SIG_BLOCK, nullptr, &mask);
          for (int sig : kExitSignals) {
            if (sigismember(&mask, sig) != 1) return false;
          }
          return true;
        };
        bool in_thread = false;
        std::thread([&] { in_thread = all_blocked(); }).join();
        std::fprintf(stderr, "main %d thread %d\n", all_blocked(), in_thread);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^main 1 thread 1\n$");
}

// A program started with a signal ignored (nohup, a script's background) stays immune to it.
TEST(ExitSignalThreadDeathTest, ASignalIgnoredAtTheStartStaysIgnored) {
  for (int sig : kExitSignals) {
    EXPECT_EXIT(
        {
          signal(sig, SIG_IGN);
          StartExitSignalThread();
          AddExitCleanup([] { std::fputs("cleaned up\n", stderr); });
          SendToProcess(sig);
          Pause(200);
          struct sigaction now;
          sigaction(sig, nullptr, &now);
          std::fprintf(stderr, "alive, ignored %d\n", now.sa_handler == SIG_IGN);
          std::exit(0);
        },
        testing::ExitedWithCode(0), "^alive, ignored 1\n$")
        << strsignal(sig);
  }
}

// While a command runs, SIGINT is a request to stop: it sets the flag and ends nothing; after
// it, SIGINT ends the program through the cleanups again. The other signals end it at any time.
TEST(ExitSignalThreadDeathTest, InterruptSetsTheFlagWhileAsked) {
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        AddExitCleanup([] { std::fputs("cleaned up\n", stderr); });
        static std::atomic<bool> flag{false};
        {
          InterruptSetsFlag sets(flag);
          SendToProcess(SIGINT);
          for (int waited = 0; !flag && waited < 5000; waited += 10) Pause(10);
          std::fprintf(stderr, "flag %d\n", flag.load());
        }
        SendToProcess(SIGINT);
        WaitToBeEnded();
      },
      testing::KilledBySignal(SIGINT), "^flag 1\ncleaned up\n$");
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        AddExitCleanup([] { std::fputs("cleaned up\n", stderr); });
        static std::atomic<bool> flag{false};
        InterruptSetsFlag sets(flag);
        SendToProcess(SIGTERM);
        WaitToBeEnded();
      },
      testing::KilledBySignal(SIGTERM), "^cleaned up\n$");
}

// Inside ExitSignalsSetFlag each exit signal only sets the flag and is kept; the program goes on
// until it asks EndByStopSignal, which runs the cleanups and ends it by that signal. Outside it
// the same signal ends the program at once again, and without a stop EndByStopSignal returns.
TEST(ExitSignalThreadDeathTest, AnExitSignalInsideTheScopeIsAStopThatEndsTheProgramLater) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          NoCoreFile();
          StartExitSignalThread();
          AddExitCleanup([] { std::fputs("saved image\n", stderr); });
          static std::atomic<bool> flag{false};
          {
            ExitSignalsSetFlag sets(flag);
            SendToProcess(sig);
            for (int waited = 0; !flag && waited < 5000; waited += 10) Pause(10);
            Pause(100);  // no end by the signal meanwhile
            std::fprintf(stderr, "flag %d, %s\n", flag.load(), SignalName(StopSignal()).c_str());
          }
          std::fputs("undone\n", stderr);
          EndByStopSignal();
          std::fputs("went on\n", stderr);
          std::exit(0);
        },
        testing::KilledBySignal(sig), "^flag 1, " + SignalName(sig) + "\nundone\nsaved image\n$")
        << strsignal(sig);
  }
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        AddExitCleanup([] { std::fputs("cleaned up\n", stderr); });
        static std::atomic<bool> flag{false};
        { ExitSignalsSetFlag sets(flag); }
        EndByStopSignal();  // no signal came: nothing to end by
        std::fprintf(stderr, "stop signal %d\n", StopSignal());
        SendToProcess(SIGTERM);
        WaitToBeEnded();
      },
      testing::KilledBySignal(SIGTERM), "^stop signal 0\ncleaned up\n$");
}

// Inside ExitSignalsSetFlag, a wait that lets the exit signals through is ended by one at once.
TEST(ExitSignalThreadDeathTest, AWaitThatEndsAtOnceLetsAnExitSignalEndTheProgram) {
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        AddExitCleanup([] { std::fputs("cleaned up\n", stderr); });
        static std::atomic<bool> flag{false};
        ExitSignalsSetFlag sets(flag);
        {
          ExitSignalsEndAtOnce at_once;
          SendToProcess(SIGTERM);
          Pause(10000);
        }
        std::fprintf(stderr, "went on, flag %d\n", flag.load());
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^cleaned up\n$");
}

// A second exit signal while the first one's stop is under way ends the program at once through
// the cleanups, which wait for a hold: a change being undone under one is never cut short. The
// second signal is the one the program ends by.
TEST(ExitSignalThreadDeathTest, ASecondExitSignalEndsTheProgramOnceTheHoldEnds) {
  EXPECT_EXIT(
      {
        StartExitSignalThread();
        static std::atomic<bool> holding{false};
        AddExitCleanup([] { std::fputs(holding ? "ran inside\n" : "ran after\n", stderr); });
        static std::atomic<bool> flag{false};
        ExitSignalsSetFlag sets(flag);
        {
          ExitCleanupsHeld held;
          holding = true;
          SendToProcess(SIGTERM);
          for (int waited = 0; !flag && waited < 5000; waited += 10) Pause(10);
          SendToProcess(SIGHUP);
          Pause(200);
          std::fputs("undone\n", stderr);
          holding = false;
        }
        WaitToBeEnded();
      },
      testing::KilledBySignal(SIGHUP), "^undone\nran after\n$");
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
