// Cleanups that must run however the program ends: on a normal end (RunExitCleanups from main)
// and on SIGINT, SIGTERM, SIGHUP and SIGQUIT, whose handler runs them and then lets the signal end
// the program with its default action. The terminal restore is one; an image save another.
#pragma once

#include <signal.h>

#include <functional>

namespace rt {

// SIGXFSZ and SIGPIPE ignored, from the start of main: a write past the file-size limit then
// fails with EFBIG and a write to a pipe nobody reads with EPIPE, each reported by its writer,
// instead of the signal ending the program halfway through an operation. A program started
// from here gets their default actions back.
void IgnoreWriteSignals();

// Adds a cleanup; cleanups run newest first, each at most once. The first call installs the
// signal handler. Returns a handle for RemoveExitCleanup.
int AddExitCleanup(std::function<void()> cleanup);
// Withdraws a cleanup that is no longer needed (its object is gone); unknown handles are ignored.
void RemoveExitCleanup(int handle);
// Runs the cleanups not yet run, newest first. main calls it on a normal end.
void RunExitCleanups();

// The signals whose handler runs the cleanups.
sigset_t ExitSignals();

// Holds the signals whose handler runs the cleanups while it lives, so that the handler never
// meets the state a cleanup works on half-changed (a LibDsk call, an image save); one that came
// meanwhile is handled when the hold ends. Holds nest.
class ExitSignalsHeld {
 public:
  ExitSignalsHeld();
  ~ExitSignalsHeld();
  ExitSignalsHeld(const ExitSignalsHeld&) = delete;
  ExitSignalsHeld& operator=(const ExitSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace rt
