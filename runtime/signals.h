// Cleanups that must run however the program ends: on a normal end (RunExitCleanups from main)
// and on SIGINT, SIGTERM, SIGHUP and SIGQUIT, whose handler runs them and then lets the signal end
// the program with its default action. The terminal restore is one; an image save another.
// SIGXFSZ is ignored from then on, so that a write past the file-size limit fails (EFBIG).
#pragma once

#include <functional>

namespace rt {

// Adds a cleanup; cleanups run newest first, each at most once. The first call installs the
// signal handler. Returns a handle for RemoveExitCleanup.
int AddExitCleanup(std::function<void()> cleanup);
// Withdraws a cleanup that is no longer needed (its object is gone); unknown handles are ignored.
void RemoveExitCleanup(int handle);
// Runs the cleanups not yet run, newest first. main calls it on a normal end.
void RunExitCleanups();

}  // namespace rt
