// The console for tests: plays a script of keys and typed lines and never waits. When the
// program asks for a key the script does not have, the test fails (ScriptDry is thrown).
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/console.h"

namespace rt {

struct ScriptDry : std::runtime_error {
  ScriptDry() : std::runtime_error("the console script ran dry: the program wants another key") {}
};

class ScriptedConsole : public Console {
 public:
  // Queues one key (a DOS code: "y", "\x1b", std::string("\0;", 2) for F1). It is handed out only
  // after `after_polls` earlier polls have found the keyboard empty, so a test can press a key
  // in the middle of an operation that polls (the verify's ESC after N sectors).
  void AddKey(std::string key, int after_polls = 0);
  // Queues the characters of `text` followed by ENTER, as typed at a line input.
  void AddLine(const std::string& text);
  // Queues the keys of text as a UTF-8 terminal sends it (no ENTER): each character beyond
  // ASCII as its CP437 key ("?" if CP437 lacks it) with its UTF-8 bytes as the typed text.
  void AddTyped(std::string_view text);
  std::string TypedText() const override { return last_typed_; }
  bool Empty() const { return keys_.empty(); }
  // Polls made so far, empty ones included.
  int polls() const { return polls_; }
  // Called on every poll before the queue is looked at; a test may add keys from here.
  std::function<void()> on_poll;

  void Show(const Screen&) override {}
  std::string PollKey() override;
  std::string WaitKey(int timeout_ms) override;
  void Suspend() override { ++suspends; }
  void Resume(const Screen&) override { ++resumes; }
  int suspends = 0;
  int resumes = 0;

 private:
  struct Entry {
    std::string key;
    int after_polls;
    std::string typed;
  };
  std::string last_typed_;
  std::deque<Entry> keys_;
  int polls_ = 0;
};

}  // namespace rt
