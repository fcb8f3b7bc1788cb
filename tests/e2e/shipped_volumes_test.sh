#!/usr/bin/env bash
# Menu letters G and H with the data files the build puts beside varnok: a formatted default
# image becomes a sound SpartaDOS, then a sound MyDOS volume, each holding ATXFER.COM.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

volcheck=$(e2e_program varnok_volcheck)
atxfer=$(find "$VARNOK_BUILD_DIR/atari" -name ATXFER.COM | head -n 1)
[[ -f $atxfer ]] || e2e_fail "ATXFER.COM is not built"
# No data files in $dir: varnok takes the shipped ones.

e2e_start "$dir" "$varnok"
e2e_format_then_g
"$volcheck" --sparta "$dir/drive-a.atr" --file "ATXFER.COM=$atxfer" ||
  e2e_fail "the disk is no sound SpartaDOS volume after G"

e2e_send_text k
e2e_wait_for "Shell out to DOS command line."
e2e_send_text h
e2e_wait_for "<ENTER> to continue." 30
e2e_expect_row 1 "Writing boot, DUP, DOS and ATXFER.BAS"
e2e_expect_row 11 "Writing vtoc and directory"
e2e_expect_row 12 "SUCCESSFUL"
e2e_send_enter
e2e_wait_for "Any key to continue."
"$volcheck" --mydos "$dir/drive-a.atr" --file "ATXFER.COM=$atxfer" ||
  e2e_fail "the disk is no sound MyDOS volume after H"

e2e_exit_with_e
echo PASS
