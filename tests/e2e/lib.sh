# What every end-to-end test begins with, and the helpers for the terminal tests: a program runs
# in a tmux pane of its own server, keys are sent to it, and the screen is read back with
# capture-pane. A *_test.sh begins with
#
#   set -euo pipefail
#   source "$(dirname "$0")/lib.sh"
#
# (the first line so that a failure inside $(...), e2e_program or e2e_wait_exit, ends the test
# too, and a lib.sh that cannot be read ends it at once), then drives a program:
#
#   e2e_start "$dir" "$varnok --drive A=disk.atr"
#   e2e_wait_for "Hit ENTER"; e2e_send_enter; e2e_expect_row 3 "Error # 53 "
#
# Sourcing it gives the test
#
#   $varnok, $tallier         the built programs (the test fails at once if one is not built)
#   $dir                      an empty scratch folder of the test's own, its current directory
#   $E2E_STATE                the folder that holds $dir and the session's files
#
# All of $E2E_STATE goes when the test's shell exits, however it exits; a child forked from it
# (a command started with &, a ( ... ) subshell) leaves it alone even when a signal ends the
# child before its exec, where bash runs the EXIT trap it inherited. The tmux server is killed at
# the same time. Rows and columns count from 1, as on the program's screen. Every wait has a
# timeout in seconds (default E2E_TIMEOUT, 10) and fails the test with the screen printed.
#
#   e2e_program NAME          path of the built program NAME under $VARNOK_BUILD_DIR (fails if absent)
#   e2e_start DIR COMMAND [COLS ROWS]
#                             starts COMMAND (a simple command line, run with exec, so that
#                             e2e_pid is its own pid) in DIR, in a COLS x ROWS terminal (80x25),
#                             with LC_ALL=C.UTF-8; ends any session started before
#   e2e_send_text TEXT        types TEXT literally (no ENTER)
#   e2e_send_enter            presses ENTER
#   e2e_send_escape           presses ESC
#   e2e_send_keys KEY...      presses tmux keys by name: Up, Down, F1, Home, BSpace, Tab, C-c, ...
#                             (C-c reaches the program as SIGINT)
#   e2e_screen                prints the screen, one line per row, trailing blanks removed
#   e2e_row N                 prints row N
#   e2e_cursor                prints the terminal cursor as "ROW COL"
#   e2e_wait_for TEXT [SECS]  waits until TEXT stands anywhere on the screen
#   e2e_wait_row N TEXT [SECS]   waits until row N is exactly TEXT (trailing blanks ignored)
#   e2e_expect_row N TEXT     fails unless row N is exactly TEXT now
#   e2e_expect_at ROW COL TEXT   fails unless TEXT stands at ROW, COL now
#   e2e_expect_screen TEXT    fails unless the whole screen is TEXT (rows joined by newlines,
#                             trailing blanks and empty rows at the end ignored); shows a diff
#   e2e_wait_exit [SECS]      waits until the program has ended and prints its exit status
#                             (128 + the signal's number when a signal ended it)
#   e2e_pid                   prints the program's pid
#   e2e_wait_taken PID SIGNAL [SECS]
#                             waits until the program PID has taken SIGNAL (sent before): it is
#                             pending no more and no thread of PID runs, so the thread that
#                             took it is done with it and back in its wait
#   e2e_tty                   prints the pane's terminal device (for stty -F)
#   e2e_alternate_screen      prints 1 while the terminal shows its alternate screen, else 0
#   e2e_resize COLS ROWS      resizes the terminal
#   e2e_menu_letter L         from "Any key to continue.": goes on to the menu and types letter L
#   e2e_col10 TEXT            prints TEXT after 9 blanks (a status line's column 10)
#   e2e_format_then_g         from varnok's start-up screen: formats drive A with F, writes the
#                             SpartaDOS area with G, expects SUCCESSFUL; ends at "Any key"
#   e2e_exit_with_e           from "Any key to continue.": ends varnok with E, expects status 0
#   e2e_fail MESSAGE          prints MESSAGE and the screen (if a session runs) on standard
#                             error and fails the test
#   e2e_run WANT COMMAND...   runs COMMAND without a terminal, standard output to ./out and
#                             standard error to ./err; fails the test unless it ends with WANT
#   e2e_expect_file FILE TEXT fails unless FILE holds exactly TEXT (trailing newlines ignored)
#   e2e_expect_line FILE LINE fails unless FILE holds LINE as a whole line
#   e2e_stop                  ends the session (done by itself at exit)

export LC_ALL=C.UTF-8
unset TMUX
E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_TMUX=${TMUX_BIN:-tmux}
E2E_STATE=$(mktemp -d "${TMPDIR:-/tmp}/varnok-e2e.XXXXXX")
_e2e_owner=$BASHPID  # the test's own shell, the only one that cleans up
E2E_SOCKET=$E2E_STATE/tmux.socket  # a server of this test's own, gone with the state folder
E2E_SESSION=e2e

_e2e_tmux() { "$E2E_TMUX" -S "$E2E_SOCKET" -f /dev/null "$@"; }

# kill-server returns before the server has gone: wait until its socket answers no more, so
# that the next session does not reach the dying server.
e2e_stop() {
  _e2e_tmux kill-server >/dev/null 2>&1 || true
  local waited=0
  while [[ -S $E2E_SOCKET ]] && _e2e_tmux has-session >/dev/null 2>&1 && ((waited < 100)); do
    sleep 0.05
    waited=$((waited + 1))
  done
  rm -f "$E2E_SOCKET"
}

_e2e_cleanup() {
  ((BASHPID == _e2e_owner)) || return 0  # a forked child, ended by a signal before its exec
  e2e_stop
  rm -rf "$E2E_STATE"
}
trap _e2e_cleanup EXIT

e2e_fail() {
  {
    echo "FAIL: $*"
    # A test of commands run without a terminal has no screen to show.
    if _e2e_tmux has-session -t "$E2E_SESSION" >/dev/null 2>&1; then
      echo "---- screen ----"
      e2e_screen 2>/dev/null | nl -ba -w2 -s'|'
      echo "----------------"
    fi
  } >&2
  exit 1
}

e2e_run() {
  local want=$1 status=0
  shift
  "$@" >out 2>err </dev/null || status=$?
  ((status == want)) || e2e_fail "$* ended with $status, not $want; stderr: $(cat err)"
}

e2e_expect_file() {
  [[ $(cat "$1") == "$2" ]] || e2e_fail "$1 is not \"$2\" but: $(cat "$1")"
}

e2e_expect_line() {
  grep -qxF -- "$2" "$1" || e2e_fail "$1 has no line \"$2\": $(cat "$1")"
}

e2e_program() {
  local path
  path=$(find "${VARNOK_BUILD_DIR:?VARNOK_BUILD_DIR is not set}" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1)
  [[ -n $path ]] || { echo "FAIL: program $1 is not built under $VARNOK_BUILD_DIR" >&2; exit 1; }
  echo "$path"
}

e2e_start() {
  local dir=$1 command=$2 cols=${3:-80} rows=${4:-25}
  e2e_stop
  rm -f "$E2E_STATE/pid" "$E2E_STATE/status"
  printf 'cd %q || exit 97\nexport LC_ALL=C.UTF-8\necho $$ > %q\nexec %s\n' \
    "$dir" "$E2E_STATE/pid" "$command" > "$E2E_STATE/command.sh"
  # The pane lives on after the program so that its last screen can still be read. Its shell
  # traps SIGINT (the program gets the default action back), so that a Ctrl-C typed at the
  # program, which the terminal sends to the pane's shell as well, does not end the pane too.
  local pane
  pane=$(printf 'trap true INT; bash %q; echo $? > %q; exec sleep 86400' "$E2E_STATE/command.sh" \
    "$E2E_STATE/status")
  local tries=0
  until _e2e_tmux -u new-session -d -s "$E2E_SESSION" -x "$cols" -y "$rows" "$pane"; do
    tries=$((tries + 1))
    ((tries < 5)) || e2e_fail "tmux could not start the session"
    e2e_stop
    sleep 0.2
  done
  local waited=0
  until [[ -s $E2E_STATE/pid ]]; do
    sleep 0.05
    waited=$((waited + 1))
    ((waited < 200)) || e2e_fail "the command did not start: $command"
  done
}

e2e_send_text() { _e2e_tmux send-keys -t "$E2E_SESSION" -l -- "$1"; }
e2e_send_enter() { _e2e_tmux send-keys -t "$E2E_SESSION" Enter; }
e2e_send_escape() { _e2e_tmux send-keys -t "$E2E_SESSION" Escape; }
e2e_send_keys() { _e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }

e2e_screen() { _e2e_tmux capture-pane -p -t "$E2E_SESSION" | sed 's/ *$//'; }
e2e_row() { e2e_screen | sed -n "${1}p"; }

e2e_cursor() {
  local xy
  xy=$(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{cursor_y} #{cursor_x}')
  echo "$((${xy% *} + 1)) $((${xy#* } + 1))"
}

e2e_pid() { cat "$E2E_STATE/pid"; }
e2e_tty() { _e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_tty}'; }
e2e_alternate_screen() { _e2e_tmux display-message -p -t "$E2E_SESSION" '#{alternate_on}'; }
e2e_resize() { _e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

# Repeats the test in $1 (a shell expression) every 0.05 s until it holds or SECS have passed.
_e2e_until() {
  local test=$1 secs=$2 deadline
  deadline=$(($(date +%s%N) + secs * 1000000000))
  until eval "$test"; do
    (($(date +%s%N) < deadline)) || return 1
    sleep 0.05
  done
}

e2e_wait_for() {
  local text=$1
  _e2e_until '[[ $(e2e_screen) == *"$text"* ]]' "${2:-$E2E_TIMEOUT}" ||
    e2e_fail "\"$text\" did not appear within ${2:-$E2E_TIMEOUT} s"
}

e2e_wait_row() {
  local n=$1 text=$2
  _e2e_until '[[ $(e2e_row "$n") == "$text" ]]' "${3:-$E2E_TIMEOUT}" ||
    e2e_fail "row $n did not become \"$text\" within ${3:-$E2E_TIMEOUT} s"
}

e2e_expect_row() {
  local got
  got=$(e2e_row "$1")
  [[ $got == "$2" ]] || e2e_fail "row $1 is \"$got\", expected \"$2\""
}

e2e_expect_at() {
  local row=$1 col=$2 text=$3 line
  line=$(e2e_row "$row")
  [[ ${line:col-1:${#text}} == "$text" ]] ||
    e2e_fail "row $row column $col holds \"${line:col-1:${#text}}\", expected \"$text\""
}

e2e_expect_screen() {
  local got
  got=$(e2e_screen)
  [[ $got == "$1" ]] || e2e_fail "the screen differs (< expected, > shown):
$(diff <(echo "$1") <(echo "$got"))"
}

# Whether signal number $2 waits in the process $1, sent but not taken yet.
_e2e_pending() {
  local mask
  mask=$(sed -n 's/^ShdPnd:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n $mask ]] && (((16#$mask >> ($2 - 1)) & 1))
}

# Whether no thread of the process $1 is running (each one asleep, stopped or ended).
_e2e_at_rest() {
  local stat
  for stat in /proc/"$1"/task/*/stat; do
    stat=$(cat "$stat" 2>/dev/null) || continue  # a thread that has just ended
    [[ ${stat##*) } != R* ]] || return 1
  done
}

e2e_wait_taken() {
  local pid=$1 number
  number=$(kill -l "$2")
  _e2e_until '! _e2e_pending "$pid" "$number" && _e2e_at_rest "$pid"' "${3:-$E2E_TIMEOUT}" ||
    e2e_fail "program $pid did not take SIG$2 within ${3:-$E2E_TIMEOUT} s"
}

e2e_wait_exit() {
  _e2e_until '[[ -s $E2E_STATE/status ]]' "${1:-$E2E_TIMEOUT}" ||
    e2e_fail "the program did not end within ${1:-$E2E_TIMEOUT} s"
  cat "$E2E_STATE/status"
}

# From the start-up notice to the menu, then a menu letter.
e2e_menu_letter() {
  e2e_wait_for "Any key to continue."
  e2e_send_text " "
  e2e_wait_for "X.  Shell out to DOS command line."
  e2e_send_text "$1"
}

# A text at column 10, as the operations' status lines print it.
e2e_col10() { printf '%9s%s' '' "$1"; }

e2e_format_then_g() {
  e2e_menu_letter f
  e2e_wait_for "are you sure?"
  e2e_send_text y
  e2e_wait_for "Any key to continue." 30
  e2e_send_text k
  e2e_wait_for "X.  Shell out to DOS command line."
  e2e_send_text g
  e2e_wait_for "<ENTER> to continue." 30
  e2e_expect_row 11 "SUCCESSFUL"
  e2e_send_enter
  e2e_wait_for "Any key to continue."
}

e2e_exit_with_e() {
  local status
  e2e_send_text k
  e2e_wait_for "Shell out to DOS command line."
  e2e_send_text e
  status=$(e2e_wait_exit)
  [[ $status == 0 ]] || e2e_fail "varnok ended with status $status"
}

# The programs, found before the test leaves the directory it was started in (where relative
# build and source paths hold), and the scratch folder.
VARNOK_BUILD_DIR=$(cd "${VARNOK_BUILD_DIR:?VARNOK_BUILD_DIR is not set}" && pwd)
[[ -z ${VARNOK_SOURCE_DIR:-} ]] || VARNOK_SOURCE_DIR=$(cd "$VARNOK_SOURCE_DIR" && pwd)
varnok=$(e2e_program varnok)
tallier=$(e2e_program tallier)
dir=$E2E_STATE/work
mkdir "$dir"
cd "$dir"
