// Menu letters B and F: verify and format a data disk. Both run with Atari mode on.
#pragma once

#include <cstdint>

#include "disk/program.h"

namespace varnok {

void VerifyDataDisk(Program& p);
void FormatDataDisk(Program& p, int16_t drive);

}  // namespace varnok
