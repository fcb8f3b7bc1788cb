// The run-time services a program is written against, gathered in one context.
#pragma once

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
};

}  // namespace rt
