// The program's one handler of run-time errors.
#pragma once

#include "disk/program.h"

namespace varnok {

void ErrorTrap(Program& p, int number);
// Makes ErrorTrap the handler of p.rt's run-time errors.
void InstallErrorTrap(Program& p);

}  // namespace varnok
