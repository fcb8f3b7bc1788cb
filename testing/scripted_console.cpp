// The test console: a queue of keys, no waiting.
#include "testing/scripted_console.h"

#include "runtime/key_decode.h"

namespace rt {

void ScriptedConsole::AddKey(std::string key, int after_polls) {
  keys_.push_back(Entry{std::move(key), after_polls, {}});
}

void ScriptedConsole::AddLine(const std::string& text) {
  for (char c : text) AddKey(std::string(1, c));
  AddKey("\r");
}

void ScriptedConsole::AddTyped(std::string_view text) {
  while (!text.empty()) {
    KeyStep step = DecodeFirstKey(text, false);
    if (!step.typed.empty()) {
      keys_.push_back(Entry{step.key.empty() ? "?" : step.key, 0, step.typed});
    } else if (!step.key.empty()) {
      AddKey(step.key);
    }
    text.remove_prefix(step.consumed);
  }
}

std::string ScriptedConsole::PollKey() {
  ++polls_;
  last_typed_.clear();
  if (on_poll) on_poll();
  if (keys_.empty()) return "";
  Entry& head = keys_.front();
  if (head.after_polls > 0) {
    --head.after_polls;
    return "";
  }
  std::string key = std::move(head.key);
  last_typed_ = std::move(head.typed);
  keys_.pop_front();
  return key;
}

// A real console would wait here; a script that has nothing more would wait for ever. The
// queue can only be empty with no key handed out when it was empty after on_poll.
std::string ScriptedConsole::WaitKey(int) {
  std::string key = PollKey();
  if (key.empty() && keys_.empty()) throw ScriptDry();
  return key;
}

}  // namespace rt
