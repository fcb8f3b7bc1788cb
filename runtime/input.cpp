// Keys and line input over the console seam.
#include "runtime/input.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/number.h"
#include "runtime/print.h"

namespace rt {
namespace {

// The longest line the line editor keeps; further characters are refused, not echoed, and the
// line is marked as cut.
constexpr std::size_t kMaxLine = 255;
constexpr int kKeyWaitMs = 50;

// Takes back the character printed just before the cursor: blanks it and puts the cursor on it.
void EraseBack(Screen& s) {
  if (s.col > 1) {
    --s.col;  // from column 81 (a wrap not yet made) this is column 80 of the same row
  } else if (s.row > 1) {
    --s.row;
    s.col = Screen::kCols;
  } else {
    return;
  }
  s.cells[static_cast<std::size_t>((s.row - 1) * Screen::kCols + (s.col - 1))] = ' ';
}

struct TypedLine {
  std::string text;
  bool cut = false;  // characters were refused for its length (and not taken back since)
};

// Reads one line with echo up to ENTER, then ends the line on the screen. The line keeps the
// bytes the terminal sent (a name in UTF-8 stays so for the file system); the screen shows each
// character as one CP437 cell.
TypedLine ReadLine(Runtime& rt) {
  std::string line;
  bool cut = false;
  std::vector<std::size_t> lengths;  // bytes of each character in `line`, for backspace
  for (;;) {
    const std::string key = PollKeyWaiting(rt, kKeyWaitMs);
    if (key.size() != 1) continue;  // nothing yet, or a function or cursor key
    const char c = key[0];
    if (c == '\r') break;
    if (c == '\b' || c == '\x7f') {
      if (!line.empty()) {
        line.resize(line.size() - lengths.back());
        lengths.pop_back();
        EraseBack(rt.screen);
        cut = false;  // what is sent now is what the screen shows
      }
      continue;
    }
    // ESC and the other control keys do nothing; a tab is a blank, as the screen shows it, so
    // that no control character reaches the line.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
    const std::string typed = rt.console.TypedText();
    const std::string_view bytes = c == '\t'       ? std::string_view(" ")
                                   : typed.empty() ? std::string_view(key)
                                                   : std::string_view(typed);
    if (line.size() + bytes.size() > kMaxLine) {
      cut = true;
      continue;
    }
    line += bytes;
    lengths.push_back(bytes.size());
    PrintText(rt.screen, c == '\t' ? std::string_view(" ") : std::string_view(key));
  }
  PrintLineEnd(rt.screen);
  ScreenChanged(rt);
  return {line, cut};
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The one field of a typed line, or nothing when something is left after it.
std::optional<std::string> ParseSingleField(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlankOrTab(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    for (std::size_t k = close + 1; k < line.size(); ++k) {
      if (!IsBlankOrTab(line[k])) return std::nullopt;
    }
    return std::string(line.substr(i + 1, close - i - 1));
  }
  const std::size_t comma = line.find(',', i);
  if (comma != std::string_view::npos) return std::nullopt;
  std::string field(line.substr(i));
  while (!field.empty() && IsBlankOrTab(field.back())) field.pop_back();
  return field;
}

// A 16-bit value made of the whole field, or nothing.
std::optional<int16_t> ParseInt16Field(const std::string& field) {
  if (field.empty()) return int16_t{0};
  const NumberRead read = ReadNumber(field);
  if (read.length == 0 || read.length != field.size()) return std::nullopt;
  const double rounded = RoundHalfEven(read.value);
  if (!(rounded >= -32768 && rounded <= 32767)) return std::nullopt;
  return static_cast<int16_t>(rounded);
}

// The one field of a line input, noting in the runtime when the line was cut.
std::optional<std::string> ReadField(Runtime& rt) {
  rt.cut_line_field.reset();
  const TypedLine line = ReadLine(rt);
  std::optional<std::string> field = ParseSingleField(line.text);
  if (field && line.cut) rt.cut_line_field = *field;
  return field;
}

}  // namespace

std::string PollKey(Runtime& rt) {
  rt.console.Show(rt.screen);
  return rt.console.PollKey();
}

std::string PollKeyWaiting(Runtime& rt, int timeout_ms) {
  rt.console.Show(rt.screen);
  return rt.console.WaitKey(timeout_ms);
}

std::string WaitForKey(Runtime& rt) {
  for (;;) {
    std::string key = PollKeyWaiting(rt, kKeyWaitMs);
    if (!key.empty()) return key;
  }
}

std::string LineInput(Runtime& rt) {
  for (;;) {
    Print(rt, "? ");
    if (std::optional<std::string> field = ReadField(rt)) return *field;
    PrintLine(rt, "Redo from start");
  }
}

int16_t IntegerLineInput(Runtime& rt) {
  for (;;) {
    Print(rt, "? ");
    if (std::optional<std::string> field = ReadField(rt)) {
      if (std::optional<int16_t> value = ParseInt16Field(*field)) return *value;
    }
    PrintLine(rt, "Redo from start");
  }
}

}  // namespace rt
