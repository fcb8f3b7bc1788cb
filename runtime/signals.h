// Cleanups that must run however the program ends: on a normal end (RunExitCleanups from main)
// and on SIGINT, SIGTERM, SIGHUP and SIGQUIT, which a thread of their own takes: it runs the
// cleanups and then lets the signal end the program with its default action. The terminal
// restore is one cleanup; an image save another.
//
// No signal handler runs them: a handler may interrupt the program anywhere, inside malloc
// say, where a cleanup that allocates (LibDsk's close does) breaks the heap. The signal thread
// instead waits for the lock that the program holds while the cleanups' state is half-changed
// (ExitCleanupsHeld), and runs them from there.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>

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

}  // namespace rt
