#!/usr/bin/env bash
# varnok as a user starts it: the drive list, the notice, the menu rows, both frames of the title
# box, the drive toggle with two drives, the shell letter and its error 5, the exit with status 0;
# a bad image file and bad options are refused with status 2.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# Refusals happen before the terminal is taken.
head -c 1000 /dev/zero > "$dir/short.atr"
status=0; "$varnok" --drive A="$dir/short.atr" 2> "$dir/err" || status=$?
[[ $status == 2 ]] || e2e_fail "a broken image gave status $status"
grep -q "short.atr" "$dir/err" || e2e_fail "the message does not name the file: $(cat "$dir/err")"
status=0; "$varnok" --frobnicate 2> "$dir/err" || status=$?
[[ $status == 2 ]] && grep -q "usage: varnok" "$dir/err" || e2e_fail "a bad option gave status $status"

e2e_start "$dir" "$varnok --drive A=a.atr --drive B=b.atr,1.2m"
e2e_wait_for "Any key to continue."
e2e_expect_row 1 "You have  2  floppy drives."
e2e_expect_row 2 "Drive A: is a 360k 5 1/4"
e2e_expect_row 3 "Drive B: is a 1.2 meg 5 1/4"
e2e_expect_row 4 "You MUST use Double Density disks, with the hub ring."
e2e_expect_row 5 "HD disks don't have the ring."
e2e_expect_row 6 "Any key to continue."
e2e_send_text k

e2e_wait_for "Shell out to DOS command line."
e2e_expect_row 6 "                     A sector based file transfer utility."
e2e_expect_row 7 "                             Use at Your Own Risk"
e2e_expect_row 8 "                     CAUTION: Terminate normally or re-boot."
e2e_expect_row 9 "                     Drive is set for 360k (DD) disk in 360k drive."
e2e_expect_at 11 19 "(Amount of free stack space =  "
[[ $(e2e_row 11) =~ ^\ {18}\(Amount\ of\ free\ stack\ space\ =\ \ [0-9]+\ \)$ ]] ||
  e2e_fail "row 11 is '$(e2e_row 11)'"
e2e_expect_row 13 "           A.  Select 5¼\" drive to use, currently A:"
e2e_expect_row 14 "           B.  Verify data disk reads ok"
e2e_expect_row 15 "           C.  Read a file from Atari disk"
e2e_expect_row 16 "           D.  Write a file to Atari disk"
e2e_expect_row 17 "           E.  Exit program"
e2e_expect_row 18 "           F.  Format data disk, Atari style"
e2e_expect_row 19 "           G.  Write SpartaDOS boot sectors and dir."
e2e_expect_row 20 "           H.  Write MyDOS boot sectors, vtoc, DUP and ATXFER.BAS."
e2e_expect_row 21 "           I.  Make .xfd image out of A8 dbl dens disk"
e2e_expect_row 22 "           X.  Shell out to DOS command line."

# Both frames of the title box, each seen whole in one picture. The box comes a frame after the
# menu texts, so it is waited for.
pad=$(printf '%23s' '')
frame1="$pad ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═
$pad║            VARNOK            ║
$pad           v 3.4 5/98
$pad║   PC <-> Atari 8-bit disks   ║
$pad╚ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═"
frame2="$pad╔ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═╗
$pad             VARNOK
$pad║          v 3.4 5/98          ║
$pad    PC <-> Atari 8-bit disks
$pad ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ═ ╝"
seen1=no seen2=no
box_seen() {
  local box
  box=$(e2e_screen | head -n 5)
  [[ $box == "$frame1" ]] && seen1=yes
  [[ $box == "$frame2" ]] && seen2=yes
  [[ $seen1 == yes && $seen2 == yes ]]
}
_e2e_until box_seen "$E2E_TIMEOUT" || e2e_fail "frame 1 seen: $seen1, frame 2 seen: $seen2"

# Toggle to B: (a 1.2 meg drive) and back to A:.
e2e_send_text a
e2e_wait_for "currently B:"
e2e_expect_at 20 10 "A"
e2e_send_text a
e2e_wait_for "currently A:"

# A letter that is no choice leads back through the whole start-up.
e2e_send_text q
e2e_wait_for "Ain't no such choice. Hit ENTER"
e2e_send_enter
e2e_wait_row 1 "You have  2  floppy drives."
e2e_send_text k
e2e_wait_for "Shell out to DOS command line."

# The shell letter: the three lines from row 21, the command's output until ENTER, then the
# closing line input, and the whole start-up again.
e2e_send_text x
e2e_wait_row 21 "OK. I hope you read the docs.e out of A8 dbl dens disk"
e2e_expect_row 22 "Type 'exit' to come back.to DOS command line."
e2e_expect_row 23 "If in doubt, Hit ENTER."
e2e_expect_row 24 "?"
e2e_send_text "echo from the shell"
e2e_send_enter
e2e_wait_for "Hit ENTER to return to VARNOK."
e2e_wait_for "from the shell"
e2e_send_enter
e2e_wait_row 24 "? echo from the shell"
e2e_expect_row 25 "?"
e2e_send_enter
e2e_wait_row 1 "You have  2  floppy drives."
e2e_send_text k
e2e_wait_for "Shell out to DOS command line."

# A command line of 125 characters runs nothing: error 5 through the trap, then the shell's
# closing line input. The lines scroll the screen up as they pass the bottom row.
e2e_send_text x
e2e_wait_row 24 "?"
e2e_send_text "$(printf 'x%.0s' $(seq 125))"
e2e_send_enter
# "If in doubt, Hit ENTER." is on the screen already: the trap's own lines are waited for by row,
# down to its line input.
e2e_wait_row 24 "Hit ENTER"
e2e_wait_row 25 "?"
e2e_expect_row 20 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
e2e_expect_row 21 "Error # 5"
e2e_expect_row 22 "Error Device # 0"
e2e_expect_row 23 "Error String ="
e2e_send_enter
e2e_wait_row 23 "Hit ENTER"
e2e_expect_row 24 "?"
e2e_expect_row 25 "?"
e2e_send_enter
e2e_wait_row 1 "You have  2  floppy drives."
e2e_send_text k
e2e_wait_for "Shell out to DOS command line."

e2e_send_text e
status=$(e2e_wait_exit)
[[ $status == 0 ]] || e2e_fail "varnok ended with status $status"
echo "PASS"
