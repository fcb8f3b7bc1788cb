#!/usr/bin/env bash
# varnok and what a Linux user does around it: started without a terminal it says so and ends
# with status 2 at once; Ctrl-C ends it as SIGINT does (status 130, the terminal given back, the
# image saved) at the menu, at a line input, at a key wait inside an operation and while it asks
# for a bigger window, where ESC ends it too; SIGQUIT gives the terminal back as SIGTERM does.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# 1. No terminal: standard input from /dev/null, a pipe, or nothing of a terminal at all. The
# timeout only guards against a hang; the program must end by itself.
no_terminal() {
  local what=$1 status=0
  shift
  "$@" 2>"$dir/err" || status=$?
  [[ $status == 2 ]] || e2e_fail "$what: status $status"
  grep -q "^varnok: needs a terminal: " "$dir/err" || e2e_fail "$what: said $(cat "$dir/err")"
}
no_terminal "stdin /dev/null" timeout 20 "$varnok" </dev/null
no_terminal "stdin a pipe" sh -c "echo E | timeout 20 '$varnok'"
no_terminal "no terminal at all" timeout 20 setsid "$varnok" </dev/null >/dev/null
grep -q "standard output is not a terminal" "$dir/err" && e2e_fail "stdin was checked first"
[[ ! -e drive-a.atr ]] || e2e_fail "a run without a terminal made an image"

terminal_restored() {
  local modes
  modes=$(stty -a -F "$(e2e_tty)")
  [[ $modes == *" icanon "* && $modes == *" echo "* ]] || e2e_fail "$1 left the terminal raw: $modes"
  [[ $(e2e_alternate_screen) == 0 ]] || e2e_fail "$1 left the alternate screen on"
}

to_menu() {
  e2e_start "$dir" "$varnok --drive A=disk.imd"
  e2e_wait_for "Any key to continue."
  e2e_send_text " "
  e2e_wait_for "X.  Shell out to DOS command line."
}

ctrl_c_ends_it() {
  e2e_send_keys C-c
  local status
  status=$(e2e_wait_exit)
  [[ $status == 130 ]] || e2e_fail "Ctrl-C $1: status $status"
  terminal_restored "Ctrl-C $1"
}

# A LibDsk image works on a copy until an operation has ended: Ctrl-C must save it too.
head -c 3000 /dev/urandom >small.bin
to_menu
e2e_send_text f
e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
e2e_send_text y
e2e_wait_for "Any key to continue." 30
cp disk.imd "$E2E_STATE/formatted.imd"

# 2. At the menu.
e2e_send_text " "
e2e_wait_for "X.  Shell out to DOS command line."
ctrl_c_ends_it "at the menu"

# 3. At a line input: D's file name, half typed.
to_menu
e2e_send_text d
e2e_wait_row 1 "Enter filespec to write."
e2e_send_text small
ctrl_c_ends_it "at a line input"
cmp -s disk.imd "$E2E_STATE/formatted.imd" || e2e_fail "Ctrl-C at a prompt changed the image"

# 4. At the key wait that ends D, before the operation has saved the image: Ctrl-C saves it.
to_menu
e2e_send_text d
e2e_wait_row 1 "Enter filespec to write."
e2e_send_text small.bin
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
ctrl_c_ends_it "after D"
cmp -s disk.imd "$E2E_STATE/formatted.imd" && e2e_fail "Ctrl-C did not save the image"
leftovers=$(ls | grep -v '^\(disk\.imd\|small\.bin\|err\)$' || true)
[[ -z $leftovers ]] || e2e_fail "files left beside the image: $leftovers"

# 5. While it waits for a bigger window: 80x24 is refused, with the ways to get 25 rows.
e2e_start "$dir" "$varnok --drive A=disk.imd" 80 24
e2e_wait_for "Please make the window at least 80x25"
e2e_wait_for "resize -s 25 80"
e2e_wait_for "xterm -geometry 80x25"
e2e_wait_for "tmux resize-window -x 80 -y 25"
ctrl_c_ends_it "at the too-small window"
e2e_start "$dir" "$varnok --drive A=disk.imd" 80 24
e2e_wait_for "Please make the window at least 80x25"
e2e_send_escape
status=$(e2e_wait_exit)
[[ $status == 1 ]] || e2e_fail "ESC at the too-small window: status $status"
terminal_restored "ESC at the too-small window"
# The window shrinking during the menu asks again; Ctrl-C still works there.
to_menu
e2e_resize 80 24
e2e_wait_for "Please make the window at least 80x25"
ctrl_c_ends_it "when the window shrank"

# 6. SIGQUIT, as SIGTERM: the terminal given back, the program ended by the signal (no core).
e2e_start "$dir" "sh -c 'ulimit -c 0; exec $varnok --drive A=disk.imd'"
e2e_wait_for "Any key to continue."
kill -s QUIT "$(e2e_pid)"
status=$(e2e_wait_exit)
[[ $status == 131 ]] || e2e_fail "SIGQUIT: status $status"
terminal_restored "SIGQUIT"
echo "interrupt test passed"
