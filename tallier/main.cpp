// tallier PATTERN...: the CRC-16 list of the matching files on standard output.
#include <string>
#include <vector>

#include "tallier/tallier.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tallier::RunTallier(args, 1, 2, tallier::DefaultOptions());
}
