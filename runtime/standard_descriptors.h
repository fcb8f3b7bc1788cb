// What both programs do first in main, before they open anything.
#pragma once

namespace rt {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed (a program started with
// `>&-`), so that no file opened later takes that number and gets the lines meant for standard
// output or error written into it. It is opened for the other direction (standard input for
// writing, output and error for reading), so that using it fails with EBADF as the closed one
// did: results written to a standard output that was closed are a failed write, not lost in
// /dev/null. False when a closed one cannot be filled, with a message
// after "PROGRAM: " on standard error if that is open: nothing may be opened then, and the
// program ends.
bool FillClosedStandardDescriptors(const char* program);

}  // namespace rt
