#!/usr/bin/env bash
# A file name typed in UTF-8 at D's prompt reaches the file system as typed, and the screen shows
# it in CP437: an existing "Größe.bin" is written to the disk, a missing "Größer.bin" is
# reported by that name. What is no text never reaches a name: a terminal's reply (a control
# string), bytes that are no UTF-8, C1 and bidirectional controls are dropped, and a tab is the
# blank it shows as. A name longer than the line holds is a bad file name, never a cut one.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

head -c 300 /dev/urandom >"$dir/Größe.bin"

# From the menu to D's prompt, in a new run.
to_d_prompt() {
  e2e_start "$dir" "$varnok --drive A=disk.atr"
  e2e_wait_for "Any key to continue."
  e2e_send_text " "
  e2e_wait_for "X.  Shell out to DOS command line."
  e2e_send_text d
  e2e_wait_row 1 "Enter filespec to write."
}

write_file() {
  to_d_prompt
  e2e_send_text "$1"
  e2e_wait_row 2 "? $1"
  e2e_send_enter
}

write_file "Größe.bin"
e2e_wait_for "Hit a key to continue." 30
[[ $(e2e_screen) != *"not found"* ]] || e2e_fail "the typed name was not found"
e2e_wait_for "byte count =  300"  # the file was read (the disk is unformatted: errors)
e2e_send_text k
e2e_wait_for "Any key to continue."
e2e_send_text " "
e2e_wait_for "X.  Shell out to DOS command line."
e2e_send_text e
status=$(e2e_wait_exit)
[[ $status == 0 ]] || e2e_fail "varnok ended with status $status"

write_file "Größer.bin"
e2e_wait_for "File Größer.bin not found."

# Typed between "Gr" and "öße.bin": a title report, a colour reply (ended by ST), a DCS reply,
# bytes past U+10FFFF, a surrogate, C1 CSI (U+009B) and a right-to-left override (U+202E).
to_d_prompt
e2e_send_text "Gr"
e2e_send_keys -l $'\e]0;x\a\e]11;rgb:0000/0000/0000\e\\\eP1$r0m\e\\'
e2e_send_keys -H f4 90 80 80 ed a0 80 c2 9b e2 80 ae
e2e_send_text "öße.bin"
e2e_wait_row 2 "? Größe.bin"
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
[[ $(e2e_screen) != *"not found"* ]] || e2e_fail "the name with the dropped bytes was not Größe.bin"
e2e_wait_for "byte count =  300"
e2e_stop

head -c 200 /dev/urandom >"$dir/tab name.bin"
to_d_prompt
e2e_send_keys -l $'tab\tname.bin'
e2e_wait_row 2 "? tab name.bin"
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
[[ $(e2e_screen) != *"not found"* ]] || e2e_fail "a tab was not taken as a blank"
e2e_wait_for "byte count =  200"
e2e_stop

# 300 bytes typed where the first 255 name a file: error 64, and the file is not written.
long=$(printf 'n%.0s' {1..300})
head -c 100 /dev/urandom >"$dir/${long:0:255}"
to_d_prompt
e2e_send_text "$long"
e2e_wait_for "${long:0:80}"
e2e_send_enter
e2e_wait_for "Error # 64"
e2e_wait_for "Hit ENTER"
[[ $(e2e_screen) != *"byte count"* ]] || e2e_fail "the cut name was opened"
echo "typed name test passed"
