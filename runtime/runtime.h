// The run-time services a program is written against, gathered in one context.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/command.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/file_channel.h"
#include "runtime/screen.h"

namespace rt {

struct Runtime {
  Runtime(Console& c, CommandInterpreter& i) : console(c), interpreter(i) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Screen screen;
  Console& console;
  CommandInterpreter& interpreter;
  FileChannel file1;  // file number 1, the one channel VARNOK's operations share
  ErrorState error;
  // The files the drives hold as their disks (image files, device nodes): never opened for
  // writing, so that no PC file of an operation overwrites the disk it reads.
  std::vector<std::string> drive_images;
  // The field of the last line input when characters past the line editor's 255 bytes were
  // refused: as a file name it is a bad file name (error 64), never the start of the one typed.
  std::optional<std::string> cut_line_field;
};

}  // namespace rt
