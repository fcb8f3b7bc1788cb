// Helpers the builders share.
#pragma once

#include <string>
#include <string_view>

#include "disk/program.h"

namespace varnok {

// Where a data file is opened from: the current directory, without regard to case, then each
// of p.DataDirs the same way; the name itself when none has it.
std::string FindDataFile(const Program& p, std::string_view name);

}  // namespace varnok
