// tallier PATTERN...: the CRC-16 list of the matching files on standard output.
#include <signal.h>

#include <string>
#include <vector>

#include "runtime/standard_descriptors.h"
#include "tallier/tallier.h"

int main(int argc, char** argv) {
  if (!rt::FillClosedStandardDescriptors("tallier")) return 2;
  // A list past the file-size limit is a failed write, reported as one.
  signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tallier::RunTallier(args, 1, 2, tallier::DefaultOptions());
}
