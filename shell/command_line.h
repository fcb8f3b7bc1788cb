// varnok [--drive LETTER=PATH[,KIND]]... [--help] [--version]
// varnok [--drive LETTER=PATH[,KIND]]... [--use LETTER] [--quiet|--verbose] COMMAND ARGS...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bios/drive_media.h"
#include "bios/emulated_bios.h"

namespace varnok {

struct DriveArg {
  uint8_t drive = 0;       // 0 = A:, 1 = B:
  std::string path;        // image file, or TYPE:PATH for LibDsk
  uint8_t drive_type = 1;  // what the BIOS reports: 1 = 360k, 2 = 1.2m, 3 = 720k, 4 = 1.44m
  // What `path` names, parsed once: every use of the drive's file reads it from here. Nothing
  // for a name of no known kind (refused by SetUpDrives).
  std::optional<disk::MediumName> medium;
};

struct CommandLine {
  std::vector<DriveArg> drives;  // A: holding drive-a.atr when none is given
  bool help = false;
  bool version = false;
  std::string error;  // set when the command line cannot be used
  // A command for scripts instead of the menu program: its name, then the command's options
  // given before the name (--use, --quiet, --verbose) and everything after it.
  std::string command;
  std::vector<std::string> command_args;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();
// What a usage error prints after its message: the usage line of `command` (the program's own
// when it names none) and where the whole help is.
std::string UsageHint(const std::string& command);
// The first of `args` that names a command, for the usage line of an error before it; empty
// when there is none.
std::string CommandNamedIn(const std::vector<std::string>& args);
// Puts the drives into the BIOS. Returns an empty text, or why a medium cannot be used.
std::string SetUpDrives(const CommandLine& command_line, disk::EmulatedBios& bios);
// The files the drives hold as their disks (for LibDsk, the path without its TYPE: part), one
// per drive argument in order (empty for a name of no known kind).
std::vector<std::string> DriveImagePaths(const CommandLine& command_line);
// The file drive `drive` holds as its disk; empty when there is no such drive.
std::string DriveImagePath(const CommandLine& command_line, int16_t drive);

}  // namespace varnok
