#!/usr/bin/env bash
# Image files of every Atari geometry through the real program: the start-up takes an .atr by its
# header and an .xfd by its size, and refuses any other size with the sizes named (status 2, the
# file left as it was); the menu's verify (B) finds on each disk what a PC controller in double
# density finds (nothing on FM single density, no 256-byte sectors on enhanced density, the
# first side of a double-sided disk, no floppy for a hard-disk volume); F makes a single-density
# image a standard double-density one.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# NAME: an .atr whose header bytes 2-6 are HEADER (printf escapes), then DATA zero bytes.
atr() {
  { printf '\x96\x02'; printf "$2"; head -c 9 /dev/zero; head -c "$3" /dev/zero; } >"$1"
}
atr sd.atr '\x80\x16\x80\x00\x00' 92160
atr ed.atr '\x80\x20\x80\x00\x00' 133120
atr dsdd.atr '\xE8\x59\x00\x01\x00' 368256
atr hd.atr '\xE8\xFF\x00\x01\x03' 4193920  # 16384 sectors of 256 bytes
for size in 92160 133120 183936 184320 368256 368640; do
  head -c $size /dev/zero >"x$size.xfd"
done

# 1. Every geometry is a disk the start-up takes.
for image in sd.atr ed.atr dsdd.atr hd.atr x*.xfd; do
  e2e_run 0 "$varnok" --drive "A=$image" drives
done

# 2. Any other size is refused, naming the size found and the sizes taken.
head -c 100000 /dev/urandom >odd.xfd
before=$(sha256sum <odd.xfd)
e2e_run 2 "$varnok" --drive A=odd.xfd drives
e2e_expect_file err "varnok: odd.xfd: 100000 bytes; an .xfd image has exactly 92160 bytes (sd 720x128), 133120 (ed 1040x128), 183936 (dd 720x256), 184320 (dd 720x256 with sectors 1-3 in 256-byte slots), 368256 (dsdd 1440x256) or 368640 (dsdd 1440x256 with sectors 1-3 in 256-byte slots)"
[[ $(sha256sum <odd.xfd) == "$before" ]] || e2e_fail "the refusal changed odd.xfd"
atr odd.atr '\x11\x2D\x00\x01\x00' 184592
e2e_run 2 "$varnok" --drive A=odd.atr drives
e2e_expect_file err "varnok: odd.atr: the header gives 184592 data bytes; an .atr image of 256-byte sectors holds 4 to 65535 sectors, sectors 1-3 as 128 bytes each (183936 bytes for 720) or in 256-byte slots (184320 for 720)"
atr cut.atr '\x80\x16\x80\x00\x00' 92000
e2e_run 2 "$varnok" --drive A=cut.atr drives
e2e_expect_file err "varnok: cut.atr: 92016 bytes; an .atr image of sd 720x128 (as its header says) has exactly 92176 bytes"

# 3. The menu's verify from track 0: the status each disk gives the double-density BIOS calls.
verify_from_track_0() {
  e2e_start "$dir" "$varnok --drive A=$1"
  e2e_menu_letter b
  e2e_wait_row 1 "Input track to begin with (0 to 39 normally)."
  e2e_send_text 0
  e2e_send_enter
  e2e_wait_for "Hit a key to continue." 30
}
for row in "sd.atr 2" "ed.atr 4" "hd.atr 128"; do
  read -r image code <<<"$row"
  verify_from_track_0 "$image"
  e2e_expect_row 12 "$(e2e_col10 "Last Error # 11   $code  at track  0  sector  11")"
  e2e_expect_row 13 "Too many errors."
  e2e_send_text k
  e2e_exit_with_e
done
verify_from_track_0 dsdd.atr
e2e_expect_row 14 "$(e2e_col10 "There were  0  errors.")"
e2e_send_text k
e2e_exit_with_e

# 4. F on the single-density image: a standard double-density .atr, every sector 09h (the
#    complement of the fill byte F6h), the header a double-density one.
e2e_start "$dir" "$varnok --drive A=sd.atr"
e2e_menu_letter f
e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
e2e_send_text y
e2e_wait_for "Any key to continue." 30
e2e_exit_with_e
size=$(stat -c %s sd.atr)
((size == 183952)) || e2e_fail "the formatted sd.atr has $size bytes, a double-density .atr 183952"
[[ $(head -c 16 sd.atr | od -An -tx1 | tr -d ' \n') == 9602e82c000100000000000000000000 ]] ||
  e2e_fail "the formatted sd.atr has the header $(head -c 16 sd.atr | od -An -tx1)"
sectors=$(tail -c +17 sd.atr | od -An -v -tx1 | tr -s ' ' '\n' | grep -v '^$' | sort -u)
[[ $sectors == "09" ]] || e2e_fail "the formatted sd.atr holds bytes other than 09h: $sectors"
left=(sd.atr.*)
[[ ! -e ${left[0]} ]] || e2e_fail "the format left ${left[*]}"
echo "PASS"
