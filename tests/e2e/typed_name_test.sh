#!/usr/bin/env bash
# A file name typed in UTF-8 at D's prompt reaches the file system as typed, and the screen shows
# it in CP437: an existing "Größe.bin" is written to the disk, a missing "Größer.bin" is
# reported by that name.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

varnok=$(e2e_program varnok)
dir=$E2E_STATE/work
mkdir -p "$dir"
head -c 300 /dev/urandom >"$dir/Größe.bin"

write_file() {
  e2e_start "$dir" "$varnok --drive A=disk.atr"
  e2e_wait_for "Any key to continue."
  e2e_send_text " "
  e2e_wait_for "X.  Shell out to DOS command line."
  e2e_send_text d
  e2e_wait_row 1 "Enter filespec to write."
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
echo "typed name test passed"
