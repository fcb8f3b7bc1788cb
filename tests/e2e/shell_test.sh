#!/usr/bin/env bash
# varnok as a user starts it: the drive list, the notice, the menu rows, the drive toggle with
# two drives, the exit with status 0; a bad image file and bad options are refused with status 2.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

varnok=$(e2e_program varnok)
dir=$E2E_STATE/run
mkdir -p "$dir"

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
# The title box: the title row stands in one of its two frames.
[[ $(e2e_row 2) == "$(printf '%23s' '')║            VARNOK            ║" ||
   $(e2e_row 2) == "$(printf '%23s' '')             VARNOK" ]] || e2e_fail "row 2 is '$(e2e_row 2)'"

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

e2e_send_text e
status=$(e2e_wait_exit)
[[ $status == 0 ]] || e2e_fail "varnok ended with status $status"
echo "PASS"
