// The mount command: the volume of the drive in use as a folder (libfuse 3) until it is
// unmounted. Part of the shell's command table; built without FUSE it says so.
#pragma once

#include "shell/command_front.h"

namespace varnok::command_mode {

int RunMount(Front& f, const Options& o);

}  // namespace varnok::command_mode
