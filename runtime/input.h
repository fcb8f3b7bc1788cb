// Keyboard and line input over the console seam.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace rt {

// The key poll: returns at once with the next key ("" when none), without echo.
std::string PollKey(Runtime& rt);
// Polls, waiting up to timeout_ms when nothing is there; for idle loops such as the title
// animation.
std::string PollKeyWaiting(Runtime& rt, int timeout_ms);
// The key wait: repeats the poll (without spinning) until a key comes, and consumes it.
std::string WaitForKey(Runtime& rt);
// Line input: prints "? ", reads a line ended by ENTER with echo and backspace editing, and
// returns its one field (leading blanks and tabs skipped; "quoted" up to the next quote, else
// up to the first comma or the end, trailing blanks removed). Anything after the field prints
// "Redo from start" and asks again. A line holds 255 bytes; when more were typed (and not taken
// back with backspace), the field is noted in rt.cut_line_field and opens as a bad file name.
std::string LineInput(Runtime& rt);
// As LineInput, for a 16-bit integer: a value that is not a number or lies outside
// -32768..32767 also gives "Redo from start". The value is rounded to the nearest integer.
int16_t IntegerLineInput(Runtime& rt);

}  // namespace rt
