// Helpers the builders share.
#pragma once

#include <string>
#include <string_view>

#include "disk/program.h"

namespace varnok {

// At row 10, column 10: "Track = ", Track, a print zone (so "Sector = " stands at column 29),
// "Sector = ", Sector, " Error code ", DiskStatus; the cursor ends at the start of row 11.
void PrintProgressLine(Program& p);
// Where a data file is opened from: the current directory, without regard to case, then
// p.DataDir the same way; the name itself when neither has it.
std::string FindDataFile(const Program& p, std::string_view name);

}  // namespace varnok
