// The console seam: what shows the screen model and where keys come from.
// Keys are DOS codes: one character ("A", "\r" for ENTER, "\x1b" for ESC, "\b" for backspace),
// or a zero byte followed by the PC scan code for function and cursor keys ("\0;" is F1).
#pragma once

#include <string>

#include "runtime/screen.h"

namespace rt {

// The ESC key, which stops the operations that poll for a key.
inline constexpr char kEscKey[] = "\x1b";

class Console {
 public:
  virtual ~Console() = default;
  // Brings the display up to date with the model. Called often; a backend may skip redraws
  // that come faster than the eye can see, but must draw when a key is asked for.
  virtual void Show(const Screen& screen) = 0;
  // The next key waiting, or "" when none is. Never blocks.
  virtual std::string PollKey() = 0;
  // As PollKey, but may wait up to timeout_ms for a key to come. Used by loops that have nothing
  // else to do (the menu's title animation, key waits, line input). A scripted console that has
  // run dry fails the test here instead of waiting.
  virtual std::string WaitKey(int timeout_ms) = 0;
  // What the terminal sent for the key last handed out when it was a character beyond ASCII:
  // its UTF-8 bytes (the key being its CP437 byte, or "?" when CP437 lacks it); "" for other
  // keys. Line input keeps these bytes, so that a typed name reaches the file system unchanged.
  virtual std::string TypedText() const { return {}; }
  // Hands the terminal over to a child program (the command interpreter) and takes it back.
  virtual void Suspend() = 0;
  virtual void Resume(const Screen& screen) = 0;
};

}  // namespace rt
