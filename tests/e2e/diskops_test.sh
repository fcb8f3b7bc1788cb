#!/usr/bin/env bash
# Menu letters F and B on image files: a new default image is formatted and verifies without
# errors; without write bits it is a write-protected disk that F leaves as it is and B still
# reads; a drive whose image file does not exist (an unformatted disk) stops after 11 failures.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# 1. Format the default drive's image, drive-a.atr in the current directory, which is not there yet.
e2e_start "$dir" "$varnok"
e2e_menu_letter f
e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
e2e_send_text y
# The format returns to the start-up without a key wait.
e2e_wait_for "Any key to continue." 30
[[ -f $dir/drive-a.atr ]] || e2e_fail "formatting did not create drive-a.atr"
size=$(stat -c %s "$dir/drive-a.atr")
((size == 183952)) || e2e_fail "drive-a.atr has $size bytes, a double-density .atr has 183952"
# Every formatted sector holds the complement of the fill byte F6h as the Atari sees it.
sectors=$(tail -c +17 "$dir/drive-a.atr" | od -An -v -tx1 | tr -s ' ' '\n' | grep -v '^$' | sort -u)
[[ $sectors == "09" ]] || e2e_fail "the formatted image holds bytes other than 09h: $sectors"

# 2. Verify it from track 0.
e2e_menu_letter b
e2e_wait_row 1 "Input track to begin with (0 to 39 normally)."
e2e_send_text 0
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_expect_row 10 "$(e2e_col10 "Error code =  0  at Track =  39 Sector =  18")"
e2e_expect_row 12 ""
e2e_expect_row 14 "$(e2e_col10 "There were  0  errors.")"
e2e_expect_row 15 "Hit a key to continue."
e2e_send_text k
e2e_menu_letter e
status=$(e2e_wait_exit)
((status == 0)) || e2e_fail "varnok ended with status $status after E"

# 3. The image without write bits is a write-protected disk: F changes nothing (a byte marked
# in sector 14 stays), B still reads.
printf '\xA5' | dd of="$dir/drive-a.atr" bs=1 seek=$((16 + 384 + 256 * 10)) conv=notrunc status=none
cp "$dir/drive-a.atr" "$E2E_STATE/marked.atr"
chmod a-w "$dir/drive-a.atr"
e2e_start "$dir" "$varnok"
e2e_menu_letter F
e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
e2e_send_text Y
e2e_wait_for "Any key to continue." 30
cmp -s "$dir/drive-a.atr" "$E2E_STATE/marked.atr" || e2e_fail "F wrote to a write-protected image"
e2e_menu_letter b
e2e_wait_row 1 "Input track to begin with (0 to 39 normally)."
e2e_send_text 39
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_expect_row 14 "$(e2e_col10 "There were  0  errors.")"
e2e_send_text k
e2e_menu_letter e
status=$(e2e_wait_exit)
((status == 0)) || e2e_fail "varnok ended with status $status after E"
chmod u+w "$dir/drive-a.atr"

# 4. A drive whose image file does not exist: every read fails; the 11th failure stops it.
e2e_start "$dir" "$varnok --drive A=$dir/blank.atr"
e2e_menu_letter B
e2e_wait_row 1 "Input track to begin with (0 to 39 normally)."
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_expect_row 10 "$(e2e_col10 "Error code =  2  at Track =  0 Sector =  11")"
e2e_expect_row 12 "$(e2e_col10 "Last Error # 11   2  at track  0  sector  11")"
e2e_expect_row 13 "Too many errors."
e2e_expect_row 14 "$(e2e_col10 "There were  11  errors.")"
e2e_expect_row 15 "Hit a key to continue."
[[ ! -e $dir/blank.atr ]] || e2e_fail "the verify created the image file"
e2e_send_text k
e2e_menu_letter E
status=$(e2e_wait_exit)
((status == 0)) || e2e_fail "varnok ended with status $status after E"
echo "PASS"
