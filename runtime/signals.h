// Cleanups that must run however the program ends: on a normal end (RunExitCleanups from main)
// and on SIGINT, SIGTERM, SIGHUP and SIGQUIT, which a thread of their own takes: it runs the
// cleanups and then lets the signal end the program with its default action. The terminal
// restore is one cleanup; an image save another.
//
// No signal handler runs them: a handler may interrupt the program anywhere, inside malloc
// say, where a cleanup that allocates (LibDsk's close does) breaks the heap. The signal thread
// instead waits for the lock that the program holds while the cleanups' state is half-changed
// (ExitCleanupsHeld), and runs them from there.
//
// Inside ExitSignalsSetFlag the exit signals are a request to stop instead, as SIGINT is inside
// InterruptSetsFlag: the program stops between two steps, undoes what it can, and then ends by
// the signal all the same (EndByStopSignal).
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace rt {

// SIGXFSZ and SIGPIPE ignored, from the start of main: a write past the file-size limit then
// fails with EFBIG and a write to a pipe nobody reads with EPIPE, each reported by its writer,
// instead of the signal ending the program halfway through an operation. A program started
// from here gets their default actions back.
void IgnoreWriteSignals();

// The signals that end the program through the cleanups.
sigset_t ExitSignals();

// Blocks the exit signals in the calling thread, so in every thread made after it, and starts
// the thread that takes them. Called first thing in main, before any other thread exists; once
// per process (a second call does nothing). A signal ignored at the start (nohup) stays ignored.
// A child process must unblock them (rt::SystemInterpreter does).
void StartExitSignalThread();

// Adds a cleanup; cleanups run newest first, each at most once. Returns a handle for
// RemoveExitCleanup.
int AddExitCleanup(std::function<void()> cleanup);
// Withdraws a cleanup that is no longer needed (its object is gone); unknown handles are ignored.
void RemoveExitCleanup(int handle);
// Runs the cleanups not yet run, newest first. main calls it on a normal end.
void RunExitCleanups();

// While it lives, the exit cleanups wait: a signal's end of the program never meets the state a
// cleanup works on half-changed (a LibDsk call, an image save, the terminal being drawn). One
// that came meanwhile ends the program when the hold ends. Holds nest.
class ExitCleanupsHeld {
 public:
  ExitCleanupsHeld();
  ~ExitCleanupsHeld();
  ExitCleanupsHeld(const ExitCleanupsHeld&) = delete;
  ExitCleanupsHeld& operator=(const ExitCleanupsHeld&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// Inside a hold, lets the cleanups run while it lives: for a wait that may last (for a key),
// when nothing they touch is half-done. The hold is taken back after. Only the innermost of
// nested holds is let go, so within an outer one the cleanups still wait.
class ExitCleanupsLetGo {
 public:
  ExitCleanupsLetGo();
  ~ExitCleanupsLetGo();
  ExitCleanupsLetGo(const ExitCleanupsLetGo&) = delete;
  ExitCleanupsLetGo& operator=(const ExitCleanupsLetGo&) = delete;
};

// While it lives, SIGINT does not end the program but sets `flag`, which the program reads as a
// request to stop between two steps. Nested, the inner one gives back the outer one's flag.
class InterruptSetsFlag {
 public:
  explicit InterruptSetsFlag(std::atomic<bool>& flag);
  ~InterruptSetsFlag();
  InterruptSetsFlag(const InterruptSetsFlag&) = delete;
  InterruptSetsFlag& operator=(const InterruptSetsFlag&) = delete;

 private:
  std::atomic<bool>* before_;
};

// While it lives, the first of SIGTERM, SIGHUP and SIGQUIT does not end the program but sets
// `flag` (as SIGINT inside InterruptSetsFlag) and is kept as StopSignal(), for the program to
// end by it once it has stopped (EndByStopSignal). Another exit signal after it ends the
// program at once through the cleanups, which wait for any hold (a change being undone keeps
// one). Nested, the inner one gives back the outer one's flag; the outermost forgets an earlier
// stop signal.
class ExitSignalsSetFlag {
 public:
  explicit ExitSignalsSetFlag(std::atomic<bool>& flag);
  ~ExitSignalsSetFlag();
  ExitSignalsSetFlag(const ExitSignalsSetFlag&) = delete;
  ExitSignalsSetFlag& operator=(const ExitSignalsSetFlag&) = delete;

 private:
  std::atomic<bool>* before_;
};

// Inside ExitSignalsSetFlag, lets the exit signals end the program at once again while it lives:
// for a wait that may last for good (a write to a pipe whose reader takes nothing), where
// nothing is left half-done by the end.
class ExitSignalsEndAtOnce {
 public:
  ExitSignalsEndAtOnce();
  ~ExitSignalsEndAtOnce();
  ExitSignalsEndAtOnce(const ExitSignalsEndAtOnce&) = delete;
  ExitSignalsEndAtOnce& operator=(const ExitSignalsEndAtOnce&) = delete;

 private:
  std::atomic<bool>* before_;
};

// The exit signal an ExitSignalsSetFlag took as a request to stop; 0 when none came.
int StopSignal();

// When an exit signal was taken as a request to stop: runs the cleanups not yet run and ends
// the program by that signal with its default action, so the parent sees it as the cause.
// Returns at once when none came.
void EndByStopSignal();

// "SIGTERM" for SIGTERM: the exit signals and SIGINT by their names, any other as "signal N".
std::string SignalName(int sig);

}  // namespace rt
