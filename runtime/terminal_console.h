// The console on a real terminal, through ncursesw: shows the screen model in the top-left
// 80x25 cells with CP437 drawn as Unicode, and reads keys as DOS codes (see key_decode.h).
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "runtime/console.h"

namespace rt {

// Why this process cannot take a terminal over (standard input or output is no terminal, TERM is
// unset or names a terminal type that cannot place the cursor), or "" when it can.
std::string TerminalProblem();

class TerminalConsole : public Console {
 public:
  // Takes the terminal over (raw, no echo, but Ctrl-C, Ctrl-\ and Ctrl-Z send their signals);
  // see TerminalProblem first. The terminal is given back by the destructor, and by
  // the exit cleanups (signals.h) when a signal or the end of main comes first.
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Redraws at most every kRedrawMs; a skipped picture is drawn by the next Show, PollKey or
  // WaitKey. A terminal smaller than 80x25 shows a request to enlarge it, with ways to do so, and
  // waits until it is; ESC there ends the program (EndProgram, status 1).
  void Show(const Screen& screen) override;
  std::string PollKey() override;
  // Draws what is pending first; a negative timeout waits for as long as it takes.
  std::string WaitKey(int timeout_ms) override;
  std::string TypedText() const override { return last_typed_; }
  // Gives the terminal to a child program in its normal modes, and takes it back redrawn.
  void Suspend() override;
  void Resume(const Screen& screen) override;

  static constexpr int kRedrawMs = 30;
  // How long the rest of an escape sequence may take to arrive before ESC counts as a key.
  static constexpr int kEscDelayMs = 25;

 private:
  void Draw(bool full);
  bool DrawDue() const;
  void WaitUntilBigEnough();
  // Reads what the terminal sends within timeout_ms (-1: until something comes) into keys_.
  void ReadInput(int timeout_ms);
  // Turns bytes_ into keys_, waiting the ESC delay for the rest of an unfinished sequence.
  void DecodeBytes();
  // Handles one value of getch: a byte for the decoder or a resize.
  void Take(int ch);
  std::string NextKey();

  Screen latest_;      // the model as last handed to Show or Resume
  Screen shown_;       // what the terminal shows
  bool dirty_ = true;  // latest_ differs from shown_, or the terminal was disturbed
  bool suspended_ = false;
  bool full_redraw_ = false;  // the terminal changed size: draw every cell again
  std::chrono::steady_clock::time_point last_draw_;
  std::string bytes_;  // terminal bytes not yet decoded
  struct Key {
    std::string code;   // the DOS code
    std::string typed;  // see TypedText
    bool operator==(const std::string& c) const { return code == c; }
  };
  std::deque<Key> keys_;  // decoded keys not yet asked for
  std::string last_typed_;
  int cleanup_ = 0;
};

}  // namespace rt
