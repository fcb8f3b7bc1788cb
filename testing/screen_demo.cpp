// A small program that draws with the screen model through the terminal backend, for the
// terminal test (tests/e2e/terminal_test.sh), which reads the terminal back and compares.
//   1. text at given rows and columns, a double-line box with a quarter sign; waits for a key;
//   2. 30 numbered lines, so that the screen scrolls; waits for a key;
//   3. shows the DOS code of every key typed, in hexadecimal, one per line, until "q"; "s" runs
//      a command line through the command interpreter (the terminal handed over and taken back)
//      and then prints "SHELL DONE".
// Exits with status 0 (1 when ESC ends it while the window is too small).
#include <cstdio>
#include <string>

#include "runtime/command.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "runtime/signals.h"
#include "runtime/terminal_console.h"

namespace {

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

std::string AwaitKey(rt::Console& console) {
  for (;;) {
    std::string key = console.WaitKey(1000);
    if (!key.empty()) return key;
  }
}

void PlacedTextAndBox(rt::Screen& s) {
  rt::ClearScreen(s);
  rt::Locate(s, 3, 10);
  rt::PrintText(s, "ROW 3 COL 10");
  rt::Locate(s, 12, 41);
  rt::PrintText(s, "AT 12,41");
  rt::Locate(s, 1, 71);
  rt::PrintText(s, "TOP RIGHT>");  // columns 71-80
  rt::Locate(s, 25, 1);
  rt::PrintText(s, "BOTTOM ROW");
  // The box: rows 5-7, columns 20-31, in CP437's double lines, with 5 1/4" inside.
  rt::Locate(s, 5, 20);
  rt::PrintText(s, "\xC9" + Repeat('\xCD', 10) + "\xBB");
  rt::Locate(s, 6, 20);
  rt::PrintText(s,
                "\xBA"
                "5\xAC\" DRIVE \xBA");
  rt::Locate(s, 7, 20);
  rt::PrintText(s, "\xC8" + Repeat('\xCD', 10) + "\xBC");
  rt::Locate(s, 20, 5);  // where the terminal's cursor must stand
}

void ScrolledLines(rt::Screen& s) {
  rt::ClearScreen(s);
  for (int i = 1; i <= 30; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "Line %02d", i);
    rt::PrintText(s, line);
    rt::PrintLineEnd(s);
  }
  rt::PrintText(s, "Press a key");
}

std::string Hex(const std::string& key) {
  std::string out;
  for (unsigned char c : key) {
    char byte[4];
    std::snprintf(byte, sizeof byte, out.empty() ? "%02X" : " %02X", c);
    out += byte;
  }
  return out;
}

// What the child of the "s" key runs: it records the terminal modes it was given.
constexpr char kShellLine[] = "stty -a > shell_modes.txt; echo from the shell";

}  // namespace

int main() {
  rt::StartExitSignalThread();
  int status = 0;
  try {
    rt::TerminalConsole console;
    rt::SystemInterpreter interpreter;
    rt::Runtime runtime(console, interpreter);
    runtime.error.handler = [&runtime](int number) {
      rt::PrintText(runtime.screen, "ERROR " + std::to_string(number));
      rt::PrintLineEnd(runtime.screen);
    };
    rt::Screen& s = runtime.screen;
    PlacedTextAndBox(s);
    console.Show(s);
    AwaitKey(console);

    ScrolledLines(s);
    console.Show(s);
    AwaitKey(console);

    rt::ClearScreen(s);
    rt::PrintText(s, "Keys:");
    rt::PrintLineEnd(s);
    for (;;) {
      console.Show(s);
      std::string key = AwaitKey(console);
      if (key == "q") break;
      if (key == "s") {
        if (rt::RunCommandLine(runtime, kShellLine)) rt::PrintText(s, "SHELL DONE");
      } else {
        rt::PrintText(s, Hex(key));
      }
      rt::PrintLineEnd(s);
    }
  } catch (const rt::ProgramEnd& end) {  // ESC while the window is too small
    status = end.status;
  }
  rt::RunExitCleanups();
  return status;
}
