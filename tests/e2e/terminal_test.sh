#!/usr/bin/env bash
# The terminal backend shows the screen model exactly where the model has it: screen_demo draws
# placed text, a CP437 double-line box and a scrolled screen; its keys come back as DOS codes;
# a terminal that is too small is asked to grow; every signal leaves the terminal restored; a
# locale without UTF-8 still shows the box lines.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

demo=$(e2e_program screen_demo)
blanks() { printf '%*s' "$1" ''; }

# 1. Too small first: the request, and the picture once the window has grown.
e2e_start "$E2E_STATE" "$demo" 60 20
e2e_wait_for "Please make the window at least 80x25"
e2e_resize 80 25
e2e_wait_for "ROW 3 COL 10"
expected="$(blanks 70)TOP RIGHT>

$(blanks 9)ROW 3 COL 10

$(blanks 19)╔══════════╗
$(blanks 19)║5¼\" DRIVE ║
$(blanks 19)╚══════════╝




$(blanks 40)AT 12,41












BOTTOM ROW"
e2e_expect_screen "$expected"
e2e_expect_at 3 10 "ROW 3 COL 10"
e2e_expect_at 12 41 "AT 12,41"
[[ $(e2e_cursor) == "20 5" ]] || e2e_fail "the cursor is at $(e2e_cursor), the model has 20 5"

# 2. Thirty lines scroll the first six away; the cursor follows the last text.
e2e_send_text x
e2e_wait_for "Press a key"
expected=$(for i in $(seq 7 30); do printf 'Line %02d\n' "$i"; done; printf 'Press a key')
e2e_expect_screen "$expected"
[[ $(e2e_cursor) == "25 12" ]] || e2e_fail "the cursor is at $(e2e_cursor), the model has 25 12"

# 3. Keys as DOS codes, in hexadecimal, one per row from row 2.
e2e_send_text y
e2e_wait_row 1 "Keys:"
row=2
press() {
  local code=$1
  shift
  "$@"
  e2e_wait_row "$row" "$code"
  row=$((row + 1))
}
press "00 48" e2e_send_keys Up
press "00 50" e2e_send_keys Down
press "00 4B" e2e_send_keys Left
press "00 4D" e2e_send_keys Right
press "00 3B" e2e_send_keys F1
press "00 44" e2e_send_keys F10
press "00 85" e2e_send_keys F11
press "00 86" e2e_send_keys F12
press "00 47" e2e_send_keys Home
press "00 4F" e2e_send_keys End
press "00 49" e2e_send_keys PPage
press "00 51" e2e_send_keys NPage
press "00 52" e2e_send_keys IC
press "00 53" e2e_send_keys DC
press "1B" e2e_send_escape
press "0D" e2e_send_enter
press "08" e2e_send_keys BSpace
press "09" e2e_send_keys Tab
press "82" e2e_send_text "é"
press "AC" e2e_send_text "¼"
# ESC and a letter in one burst (what Alt sends) are both keys.
press "1B" e2e_send_keys Escape a
press "61" true

# The command interpreter gets the terminal in its normal modes; what it printed stays until
# ENTER is pressed, then the model is drawn again over it, and the terminal is raw again.
before=$(e2e_screen)
shell_then_enter() {
  e2e_send_text s
  e2e_wait_for "Hit ENTER to return to VARNOK."
  e2e_wait_for "from the shell"
  e2e_send_enter
}
press "SHELL DONE" shell_then_enter
modes=$(cat "$E2E_STATE/shell_modes.txt")
[[ $modes == *" icanon "* && $modes == *" echo "* ]] || e2e_fail "the child got a raw terminal: $modes"
e2e_expect_screen "$before
SHELL DONE"
[[ $(stty -a -F "$(e2e_tty)") == *" -icanon "* ]] || e2e_fail "the terminal was not taken back"
e2e_send_text q
status=$(e2e_wait_exit)
[[ $status == 0 ]] || e2e_fail "screen_demo ended with status $status"

# 4. SIGINT, SIGTERM and SIGHUP give the terminal back and still end the program by the signal.
for sig in INT TERM HUP; do
  e2e_start "$E2E_STATE" "$demo"
  e2e_wait_for "ROW 3 COL 10"
  [[ $(stty -a -F "$(e2e_tty)") == *" -icanon "* ]] || e2e_fail "the demo did not take the terminal"
  kill -s "$sig" "$(e2e_pid)"
  status=$(e2e_wait_exit)
  [[ $status == $((128 + $(kill -l "$sig"))) ]] || e2e_fail "SIG$sig: status $status"
  modes=$(stty -a -F "$(e2e_tty)")
  [[ $modes == *" icanon "* && $modes == *" echo "* ]] ||
    e2e_fail "SIG$sig left the terminal raw: $modes"
done
# 5. Box lines show even when the locale says nothing of UTF-8 (LANG unset, as in containers).
e2e_start "$E2E_STATE" "env -u LANG LC_ALL=C $demo"
e2e_wait_for "ROW 3 COL 10"
e2e_expect_row 5 "$(blanks 19)╔══════════╗"
echo "terminal test passed"
