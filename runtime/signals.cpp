#include "runtime/signals.h"

#include <signal.h>

#include <utility>
#include <vector>

namespace rt {

namespace {

struct Cleanup {
  int handle;
  std::function<void()> run;
};

// Process-wide by nature: a signal handler can reach nothing else.
std::vector<Cleanup>& Cleanups() {
  static std::vector<Cleanup> cleanups;
  return cleanups;
}
int next_handle = 1;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Runs the cleanups and then dies of the same signal, so that the parent sees the true cause.
// A cleanup that is not async-signal-safe is accepted here: the program is ending either way,
// and a restored terminal is worth the risk. The signals stay blocked while the cleanups run.
void OnSignal(int sig) {
  RunExitCleanups();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void InstallHandler() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_mask = ExitSignals();  // one signal's cleanups at a time
  for (int sig : kSignals) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started immune (nohup): stay so
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

void IgnoreWriteSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

sigset_t ExitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

ExitSignalsHeld::ExitSignalsHeld() {
  const sigset_t held = ExitSignals();
  sigprocmask(SIG_BLOCK, &held, &old_);
}

ExitSignalsHeld::~ExitSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

// The list changes with the signals held: the handler never walks a list half moved.
int AddExitCleanup(std::function<void()> cleanup) {
  ExitSignalsHeld held;
  static bool installed = false;
  if (!installed) {
    InstallHandler();
    installed = true;
  }
  int handle = next_handle++;
  Cleanups().push_back({handle, std::move(cleanup)});
  return handle;
}

void RemoveExitCleanup(int handle) {
  ExitSignalsHeld held;
  auto& cleanups = Cleanups();
  for (auto it = cleanups.begin(); it != cleanups.end(); ++it) {
    if (it->handle == handle) {
      cleanups.erase(it);
      return;
    }
  }
}

// The signals wait until the cleanups are done, so that none is cut off halfway (an image save);
// one that came meanwhile then ends the program with nothing left to run.
void RunExitCleanups() {
  ExitSignalsHeld held;
  auto& cleanups = Cleanups();
  while (!cleanups.empty()) {
    std::function<void()> run = std::move(cleanups.back().run);
    cleanups.pop_back();  // taken off first: a cleanup that fails is not run twice
    run();
  }
}

}  // namespace rt
