// The PC input of put and write: a regular file read to its end before anything is written, and
// refused when another program wrote it meanwhile; put's standard input; a FIFO, directory,
// device or socket refused by its kind, as no file to copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/command_front.h"

namespace varnok::command_mode {

// "is a FIFO", "is a directory", "is a device" (character or block), "is a socket": why `path`
// is no file a command copies. Empty for a regular file, and for a path that cannot be looked at
// (its open then says why).
std::string KindRefused(const std::string& path);

// How much a command takes of a PC file, and what it says of a larger one: "a data disk takes at
// most 175000".
struct InputLimit {
  int64_t most = 0;
  std::string what_takes;
};

// The PC file `name` read whole into `bytes`, however long it said it was at the open (a /proc
// file says 0). False when a message or the trap has said why nothing is to be written: a kind
// KindRefused names, a length past limit.most at the open (refused unread), or more bytes than
// that read from a file that gave no length; a read that failed; or a length or time that
// differs at the end of the read from the open's (another program wrote the file meanwhile, so
// the bytes may be a mix of two versions).
bool ReadPcFile(Front& f, const std::string& name, const InputLimit& limit,
                std::vector<uint8_t>& bytes);

// Descriptor `fd` (standard input) read to its end into `bytes`, but no further once they are
// more than `most`, so that an endless input (/dev/zero) ends too: the caller tells that from
// bytes.size(). SIGINT stops it while it waits for input (a terminal, a pipe). kExitGood, or the
// status of a failure said on standard error (1 a read that failed, 130 SIGINT).
int ReadStandardInput(Front& f, int fd, std::size_t most, std::vector<uint8_t>& bytes);

}  // namespace varnok::command_mode
