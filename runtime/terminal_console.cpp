#include "runtime/terminal_console.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "runtime/errors.h"
#include "runtime/key_decode.h"
#include "runtime/signals.h"

namespace rt {

namespace {

constexpr char kTooSmall[] = "Please make the window at least 80x25";
// Below the request: how to get there, since most terminals open with 24 rows.
constexpr const char* kTooSmallHelp[] = {
    "",
    "To get 25 rows:  resize -s 25 80",
    "  or start       xterm -geometry 80x25",
    "  in tmux:       tmux resize-window -x 80 -y 25",
    "",
    "ESC or Ctrl-C ends the program.",
};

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

// A getch that may wait long, for a key: the exit cleanups (the terminal restore) may run
// meanwhile. The picture is drawn before, so curses only waits for input here.
int WaitingGetch() {
  ExitCleanupsLetGo let_go;
  return getch();
}

bool SamePicture(const Screen& a, const Screen& b) {
  return a.cells == b.cells && a.row == b.row && a.col == b.col;
}

}  // namespace

std::string TerminalProblem() {
  if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') return "TERM is not set";
  int err = 0;
  if (setupterm(type, STDOUT_FILENO, &err) != OK) {
    return std::string("the terminal type \"") + type + "\" is unknown";
  }
  auto has = [](const char* name) {
    const char* cap = tigetstr(name);
    return cap != nullptr && cap != reinterpret_cast<const char*>(-1);
  };
  const bool full_screen = has("cup") && has("clear");
  del_curterm(cur_term);
  if (!full_screen)
    return std::string("the terminal type \"") + type + "\" cannot place the cursor";
  return {};
}

TerminalConsole::TerminalConsole() {
  std::setlocale(LC_ALL, "");
  // Without a UTF-8 locale (LANG unset, as in many containers and CI runs) curses could show no
  // box lines at all. Terminals today speak UTF-8 whatever the locale says, so assume it.
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
  // The terminal is restored by the exit cleanups, which wait while curses is at work here.
  ExitCleanupsHeld held;
  cleanup_ = AddExitCleanup(RestoreTerminal);
  initscr();
  curses_on = true;
  raw();
  // Raw but for the signal keys: Ctrl-C ends the program through SIGINT as a kill would, with
  // the terminal restored and the images saved, at every prompt and wait alike.
  struct termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_lflag |= ISIG;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  def_prog_mode();  // curses goes back to these modes after Ctrl-Z, not to plain raw
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // the bytes are decoded by DecodeFirstKey, ESC delay included
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  last_draw_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // Too small a window is waited for at the first Show, where ESC can end the program.
  if (BigEnough()) Draw(true);
}

TerminalConsole::~TerminalConsole() {
  ExitCleanupsHeld held;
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

// Keys typed meanwhile are kept; a resize ends the wait, ESC the program (Ctrl-C is SIGINT).
void TerminalConsole::WaitUntilBigEnough() {
  while (!BigEnough()) {
    erase();
    mvaddnstr(0, 0, kTooSmall, getmaxx(stdscr));
    int row = 1;
    for (const char* line : kTooSmallHelp) mvaddnstr(row++, 0, line, getmaxx(stdscr));
    refresh();
    timeout(250);  // also catches a resize that came without KEY_RESIZE
    int ch = WaitingGetch();
    if (ch == ERR) continue;
    Take(ch);
    const std::size_t keys_before = keys_.size();
    DecodeBytes();
    if (std::find(keys_.begin() + static_cast<std::ptrdiff_t>(keys_before), keys_.end(), kEscKey) !=
        keys_.end()) {
      EndProgram(1, "ended while the window was smaller than 80x25");
    }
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
  int ch = timeout_ms == 0 ? getch() : WaitingGetch();
  if (ch != ERR) {
    Take(ch);
    timeout(0);
    while ((ch = getch()) != ERR) Take(ch);
  }
  DecodeBytes();
  if (full_redraw_) Draw(true);
}

void TerminalConsole::DecodeBytes() {
  int ch;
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
    if (!step.key.empty()) {
      keys_.push_back({std::move(step.key), std::move(step.typed)});
    } else if (!step.typed.empty()) {  // a character CP437 lacks: typed text all the same
      keys_.push_back({"?", std::move(step.typed)});
    }
    bytes_.erase(0, step.consumed);
  }
}

std::string TerminalConsole::NextKey() {
  last_typed_.clear();
  if (keys_.empty()) return {};
  Key key = std::move(keys_.front());
  keys_.pop_front();
  last_typed_ = std::move(key.typed);
  return std::move(key.code);
}

void TerminalConsole::Show(const Screen& screen) {
  ExitCleanupsHeld held;
  latest_ = screen;
  dirty_ = !SamePicture(latest_, shown_);
  if (dirty_ && DrawDue()) Draw(false);
}

std::string TerminalConsole::PollKey() {
  ExitCleanupsHeld held;
  ReadInput(0);
  if (dirty_ && DrawDue()) Draw(false);
  return NextKey();
}

std::string TerminalConsole::WaitKey(int timeout_ms) {
  ExitCleanupsHeld held;
  Draw(false);
  if (keys_.empty()) ReadInput(timeout_ms);
  return NextKey();
}

void TerminalConsole::Suspend() {
  ExitCleanupsHeld held;
  if (suspended_) return;
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void TerminalConsole::Resume(const Screen& screen) {
  ExitCleanupsHeld held;
  latest_ = screen;
  if (suspended_) {
    reset_prog_mode();
    suspended_ = false;
  }
  Draw(true);
}

}  // namespace rt
