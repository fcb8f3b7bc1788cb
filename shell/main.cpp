// varnok: moves files between a PC and an Atari 8-bit computer on double-density disks.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bios/emulated_bios.h"
#include "builders/builders.h"
#include "runtime/command.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "runtime/signals.h"
#include "runtime/standard_descriptors.h"
#include "runtime/terminal_console.h"
#include "shell/command_front.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/error_trap.h"
#include "shell/main_loop.h"
#include "shell/version.h"

namespace {

// Found from the program's own path, so that a moved install still finds its data files.
std::vector<std::string> ShippedDataDirs() {
  std::error_code ec;
  // The link names the running executable whatever the current directory is. If it cannot be read,
  // the fallback "data" is relative and so depends on where the program was started.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {"data"};
  return varnok::DataDirsOfProgram(exe, VARNOK_INSTALLED_DATA_DIR);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before anything opens a file: a new descriptor takes the lowest free number, so with
  // 2 closed an opened file could become standard error and receive the messages.
  if (!rt::FillClosedStandardDescriptors("varnok")) return 2;
  rt::IgnoreWriteSignals();
  rt::StartExitSignalThread();
  const std::vector<std::string> args(argv + 1, argv + argc);
  varnok::CommandLine command_line = varnok::ParseCommandLine(args);
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "varnok: %s\n%s",
                 varnok::command_mode::PrintableText(command_line.error).c_str(),
                 varnok::UsageHint(varnok::CommandNamedIn(args)).c_str());
    return 2;
  }
  // Order decides between options given together: a parse error beats help, help beats version,
  // and both beat a command.
  if (command_line.help) return varnok::PrintToStandardOutput(varnok::UsageText());
  if (command_line.version) return varnok::PrintToStandardOutput("varnok " VARNOK_VERSION "\n");

  if (!command_line.command.empty()) {
    return varnok::RunCommand(command_line, ShippedDataDirs());
  }

  // Declared outside the block below because the Program there works on it and it is still asked
  // for its save result after the main loop.
  disk::EmulatedBios bios;
  std::string problem = varnok::SetUpDrives(command_line, bios);
  if (!problem.empty()) {
    std::fprintf(stderr, "varnok: %s\n", problem.c_str());
    return 2;
  }
  // Without a terminal nobody can answer: say so at once instead of waiting for keys.
  std::string no_terminal = rt::TerminalProblem();
  if (!no_terminal.empty()) {
    std::fprintf(stderr, "varnok: needs a terminal: %s\n", no_terminal.c_str());
    return 2;
  }

  int status = 0;
  std::string message;
  {
    // The block's end destroys these in reverse order, the console last, so the message below is
    // printed only after the console object is gone.
    rt::TerminalConsole console;
    rt::SystemInterpreter interpreter;
    rt::Runtime runtime(console, interpreter);
    runtime.drive_images = varnok::DriveImagePaths(command_line);
    varnok::Program p(runtime, bios);
    varnok::InstallErrorTrap(p);
    p.DataDirs = ShippedDataDirs();
    status = varnok::RunMainLoop(p, message);
    rt::CloseAll(runtime);
    std::string save_problem = bios.OperationEnded();
    if (!save_problem.empty()) {
      // A save problem is appended on its own line and turns status 0 into 1; a nonzero status
      // from the main loop, say 2, stays 2.
      message += (message.empty() ? "" : "\n") + save_problem;
      if (status == 0) status = 1;
    }
  }
  rt::RunExitCleanups();
  if (!message.empty()) std::fprintf(stderr, "varnok: %s\n", message.c_str());
  return status;
}
