// The FUSE front (libfuse 3): a Volume (volume.h) mounted as a folder until it is unmounted
// (fusermount3 -u) or `stop` is set (a signal's request, looked at every fifth of a second).
// Requests are served one at a time, each inside `serve`, which a caller uses to hold its exit
// cleanups while a change runs.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "mount/volume.h"

namespace varnok::mount {

struct FuseRun {
  std::string mountpoint;
  bool read_only = false;
  const std::atomic<bool>* stop = nullptr;
  // Once the folder shows the volume.
  std::function<void()> mounted;
  // Runs one request.
  std::function<void(const std::function<void()>& request)> serve;
};

// Serves the volume at run.mountpoint until the mount ends: 0, or -1 with `error` saying why it
// could not be mounted.
int ServeMount(Volume& v, const FuseRun& run, std::string& error);

}  // namespace varnok::mount
