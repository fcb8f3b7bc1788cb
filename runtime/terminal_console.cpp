#include "runtime/terminal_console.h"

#include <langinfo.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <string_view>
#include <utility>

#include "runtime/key_decode.h"
#include "runtime/signals.h"

namespace rt {

namespace {

constexpr char kTooSmall[] = "Please make the window at least 80x25";

// curses has one terminal per process, so whether it is taken over is process-wide too.
bool curses_on = false;

void RestoreTerminal() {
  if (curses_on && !isendwin()) endwin();
}

bool BigEnough() { return getmaxy(stdscr) >= Screen::kRows && getmaxx(stdscr) >= Screen::kCols; }

// Each CP437 byte as the curses cell that shows its Unicode character.
const std::array<cchar_t, 256>& Glyphs() {
  static const std::array<cchar_t, 256> glyphs = [] {
    std::array<cchar_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(b))), 0};
      setcchar(&table[b], text, A_NORMAL, 0, nullptr);
    }
    return table;
  }();
  return glyphs;
}

bool SamePicture(const Screen& a, const Screen& b) {
  return a.cells == b.cells && a.row == b.row && a.col == b.col;
}

}  // namespace

TerminalConsole::TerminalConsole() {
  std::setlocale(LC_ALL, "");
  // Without a UTF-8 locale (LANG unset, as in many containers and CI runs) curses could show no
  // box lines at all. Terminals today speak UTF-8 whatever the locale says, so assume it.
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
  // Before initscr: curses leaves alone the signal handlers it finds, and ours runs the cleanups.
  cleanup_ = AddExitCleanup(RestoreTerminal);
  initscr();
  curses_on = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // the bytes are decoded by DecodeFirstKey, ESC delay included
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  last_draw_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  Draw(true);
}

TerminalConsole::~TerminalConsole() {
  RemoveExitCleanup(cleanup_);
  RestoreTerminal();
  curses_on = false;
}

bool TerminalConsole::DrawDue() const {
  return std::chrono::steady_clock::now() - last_draw_ >= std::chrono::milliseconds(kRedrawMs);
}

void TerminalConsole::Draw(bool full) {
  if (suspended_) return;
  if (!BigEnough()) WaitUntilBigEnough();
  full = full || full_redraw_;
  if (!full && !dirty_) return;
  if (full) clearok(curscr, TRUE);
  const auto& glyphs = Glyphs();
  std::array<cchar_t, Screen::kCols + 1> line{};
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) line[c] = glyphs[latest_.cells[r * Screen::kCols + c]];
    mvadd_wchnstr(r, 0, line.data(), Screen::kCols);  // no wrap, even in the last cell
  }
  // While a wrap waits the model's cursor stands in column 81; the terminal's stays in 80.
  move(latest_.row - 1, std::min(latest_.col, Screen::kCols) - 1);
  refresh();
  shown_ = latest_;
  dirty_ = false;
  full_redraw_ = false;
  last_draw_ = std::chrono::steady_clock::now();
}

// Keys typed meanwhile are kept; only a resize ends the wait.
void TerminalConsole::WaitUntilBigEnough() {
  while (!BigEnough()) {
    erase();
    mvaddnstr(0, 0, kTooSmall, getmaxx(stdscr));
    refresh();
    timeout(250);  // also catches a resize that came without KEY_RESIZE
    int ch = getch();
    if (ch != ERR) Take(ch);
  }
  erase();
  full_redraw_ = true;
}

void TerminalConsole::Take(int ch) {
  if (ch == KEY_RESIZE) {
    full_redraw_ = true;
  } else if (ch >= 0 && ch < 256) {
    bytes_ += static_cast<char>(ch);
  }
}

void TerminalConsole::ReadInput(int timeout_ms) {
  if (suspended_) return;
  timeout(timeout_ms < 0 ? -1 : timeout_ms);
  int ch = getch();
  if (ch != ERR) {
    Take(ch);
    timeout(0);
    while ((ch = getch()) != ERR) Take(ch);
  }
  while (!bytes_.empty()) {
    KeyStep step = DecodeFirstKey(bytes_, true);
    if (step.need_more) {
      timeout(kEscDelayMs);
      ch = getch();
      if (ch != ERR) {
        Take(ch);
        continue;
      }
      step = DecodeFirstKey(bytes_, false);
    }
    if (!step.key.empty()) keys_.push_back(std::move(step.key));
    bytes_.erase(0, step.consumed);
  }
  if (full_redraw_) Draw(true);
}

std::string TerminalConsole::NextKey() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void TerminalConsole::Show(const Screen& screen) {
  latest_ = screen;
  dirty_ = !SamePicture(latest_, shown_);
  if (dirty_ && DrawDue()) Draw(false);
}

std::string TerminalConsole::PollKey() {
  ReadInput(0);
  if (dirty_ && DrawDue()) Draw(false);
  return NextKey();
}

std::string TerminalConsole::WaitKey(int timeout_ms) {
  Draw(false);
  if (keys_.empty()) ReadInput(timeout_ms);
  return NextKey();
}

void TerminalConsole::Suspend() {
  if (suspended_) return;
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void TerminalConsole::Resume(const Screen& screen) {
  latest_ = screen;
  if (suspended_) {
    reset_prog_mode();
    suspended_ = false;
  }
  Draw(true);
}

}  // namespace rt
