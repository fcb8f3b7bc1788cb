// The operations as commands for scripts, over the same sector work as the menu: results on
// standard output one "name value" a line, progress and messages on standard error, exit status
// 0 (all good), 1 (ran, something failed), 2 (usage, drive not usable), 130 (stopped by SIGINT).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "bios/drive_media.h"
#include "shell/command_line.h"

namespace varnok {

inline constexpr int kExitGood = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // as a shell reports a program ended by SIGINT

bool IsCommandName(const std::string& name);
// The BIOS drive number of a drive letter the command line takes: A or B, in either case.
std::optional<int16_t> DriveOfLetter(char letter);
// The commands and their options, for varnok --help.
std::string CommandsText();
// Writes the help or the version to standard output: kExitGood, or kExitFailed with a message
// when it cannot all be written (a full disk, a reader that has gone), as GNU tools do.
int PrintToStandardOutput(const std::string& text);
// "usage: varnok [options] verify [TRACK]\n" for a command's name; empty for any other text.
std::string CommandUsageLine(const std::string& name);
// How restore and compare open the image they read (builders.h: OpenImageToRestore): as drive
// A: of a BIOS of its own; null with `problem` saying why it cannot be used.
using ImageOpener = std::function<std::unique_ptr<disk::DisketteBios>(
    const disk::MediumName& image, const std::vector<std::string>& drive_images,
    std::string& problem)>;

// Runs command_line.command on the drives of the command line; returns the exit status.
int RunCommand(const CommandLine& command_line, const std::vector<std::string>& data_dirs);
// The same on drives already in `bios` (usage errors and --help are RunCommand's). With
// `drives_of_command_line`, `bios` holds the drives the command line names, so that a command
// that only reads can tell a missing image file before it tries a sector. `open_image` opens
// the images of restore and compare (empty: OpenImageToRestore).
int RunCommandOn(const CommandLine& command_line, disk::DisketteBios& bios,
                 const std::vector<std::string>& data_dirs, bool drives_of_command_line = false,
                 const ImageOpener& open_image = {});

}  // namespace varnok
