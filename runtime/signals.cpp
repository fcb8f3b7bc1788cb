#include "runtime/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

namespace rt {

namespace {

struct Cleanup {
  int handle;
  std::function<void()> run;
};

// Process-wide by nature: the signal thread reaches nothing else. Never destroyed, since the
// signal thread may still use them while main's return runs the destructors.
struct ExitState {
  std::recursive_mutex lock;  // held while the cleanups' state is half-changed
  std::vector<Cleanup> cleanups;
  int next_handle = 1;
};
ExitState& State() {
  static ExitState& state = *new ExitState;
  return state;
}

std::atomic<std::atomic<bool>*> interrupt_flag{nullptr};
std::atomic<std::atomic<bool>*> exit_signal_flag{nullptr};
std::atomic<int> stop_signal{0};  // the exit signal taken as a request to stop
pid_t signal_thread_of = 0;       // the process whose signal thread runs (a fork has none)

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Never runs (the signals are blocked in every thread); it stands in their place so that curses
// leaves them alone instead of installing handlers of its own.
void NotDelivered(int) {}

// Runs the cleanups once the program is at a point where their state is whole, and then dies of
// the same signal, so that the parent sees the true cause. The lock stays held: the program
// changes nothing more.
[[noreturn]] void EndBySignal(int sig) {
  State().lock.lock();
  RunExitCleanups();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);  // this thread's, unblocked: the default action ends the process
  _exit(128 + sig);
}

bool Ignored(int sig) {
  struct sigaction now;
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// The exit signals not ignored at the start: the ones blocked and taken.
sigset_t TakenSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) {
    if (!Ignored(sig)) sigaddset(&set, sig);
  }
  return set;
}

void TakeSignals(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    // A blocked signal is kept even while ignored: one that came while a child program had the
    // terminal (rt::SystemInterpreter) is not this program's.
    if (Ignored(sig)) continue;
    std::atomic<bool>* flag = interrupt_flag.load();
    if (sig == SIGINT && flag != nullptr) {
      flag->store(true);
      continue;
    }
    // Only the first exit signal is a request to stop: another one means now.
    std::atomic<bool>* exit_flag = exit_signal_flag.load();
    int none = 0;
    if (sig != SIGINT && exit_flag != nullptr && stop_signal.compare_exchange_strong(none, sig)) {
      exit_flag->store(true);
      continue;
    }
    EndBySignal(sig);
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

void StartExitSignalThread() {
  if (signal_thread_of == getpid()) return;
  signal_thread_of = getpid();
  // One ignored at the start (nohup) stays so, unblocked: the system drops it as it comes.
  const sigset_t taken = TakenSignals();
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  for (int sig : kSignals) {
    if (sigismember(&taken, sig) != 1) continue;
    struct sigaction stand_in = {};
    stand_in.sa_handler = NotDelivered;
    sigemptyset(&stand_in.sa_mask);
    sigaction(sig, &stand_in, nullptr);
  }
  // The signal thread takes no other signal either: SIGWINCH and the like stay the main
  // thread's, whose waits they interrupt.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread(TakeSignals, taken).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ExitCleanupsHeld::ExitCleanupsHeld() : lock_(State().lock) {}
ExitCleanupsHeld::~ExitCleanupsHeld() = default;
ExitCleanupsLetGo::ExitCleanupsLetGo() { State().lock.unlock(); }
ExitCleanupsLetGo::~ExitCleanupsLetGo() { State().lock.lock(); }

InterruptSetsFlag::InterruptSetsFlag(std::atomic<bool>& flag)
    : before_(interrupt_flag.exchange(&flag)) {}
InterruptSetsFlag::~InterruptSetsFlag() { interrupt_flag.store(before_); }

ExitSignalsSetFlag::ExitSignalsSetFlag(std::atomic<bool>& flag) {
  if (exit_signal_flag.load() == nullptr) stop_signal = 0;
  before_ = exit_signal_flag.exchange(&flag);
}
ExitSignalsSetFlag::~ExitSignalsSetFlag() { exit_signal_flag.store(before_); }

ExitSignalsEndAtOnce::ExitSignalsEndAtOnce() : before_(exit_signal_flag.exchange(nullptr)) {}
ExitSignalsEndAtOnce::~ExitSignalsEndAtOnce() { exit_signal_flag.store(before_); }

int StopSignal() { return stop_signal.load(); }

void EndByStopSignal() {
  const int sig = stop_signal.load();
  if (sig != 0) EndBySignal(sig);
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(sig);
  }
}

// The list changes under the lock: the signal thread never walks a list half moved.
int AddExitCleanup(std::function<void()> cleanup) {
  ExitCleanupsHeld held;
  ExitState& state = State();
  int handle = state.next_handle++;
  state.cleanups.push_back({handle, std::move(cleanup)});
  return handle;
}

void RemoveExitCleanup(int handle) {
  ExitCleanupsHeld held;
  auto& cleanups = State().cleanups;
  for (auto it = cleanups.begin(); it != cleanups.end(); ++it) {
    if (it->handle == handle) {
      cleanups.erase(it);
      return;
    }
  }
}

// A signal waits until the cleanups are done, so that none is cut off halfway (an image save);
// it then ends the program with nothing left to run.
void RunExitCleanups() {
  ExitCleanupsHeld held;
  auto& cleanups = State().cleanups;
  while (!cleanups.empty()) {
    std::function<void()> run = std::move(cleanups.back().run);
    cleanups.pop_back();  // taken off first: a cleanup that fails is not run twice
    run();
  }
}

}  // namespace rt
