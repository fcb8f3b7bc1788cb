// The command interpreter seam for the shell letter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct Runtime;

class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  // Runs `line` with the interpreter (interactively when empty) and waits for it to end.
  // Returns 0, or the run-time error number: 5 when it could not be started, 7 out of memory.
  virtual int Run(const std::string& line) = 0;
};

// The real one: the program named by COMSPEC, else SHELL, else /bin/sh, with "-c" and the line.
class SystemInterpreter : public CommandInterpreter {
 public:
  int Run(const std::string& line) override;
};

// For tests: records the lines instead of running them, and answers with `result`.
class RecordingInterpreter : public CommandInterpreter {
 public:
  int Run(const std::string& line) override {
    lines.push_back(line);
    return result;
  }
  std::vector<std::string> lines;
  int result = 0;
};

// Runs `line` through the interpreter with the terminal handed over meanwhile and the screen
// redrawn afterwards. A line longer than 124 characters raises error 5 and runs nothing.
bool RunCommandLine(Runtime& rt, std::string_view line);

}  // namespace rt
