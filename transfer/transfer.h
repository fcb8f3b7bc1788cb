// Menu letters D and C: a PC file onto a data disk and back.
#pragma once

#include "disk/program.h"

namespace varnok {

void WriteFileToAtari(Program& p);
void ReadFileFromAtari(Program& p);

}  // namespace varnok
