#!/usr/bin/env bash
# Menu letters D and C on an image file: a file of random bytes goes onto a fresh data disk and
# comes back byte for byte, with the summaries the operations print; a file of 175001 bytes ends
# the program.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The row-10 status line: "Sector = " stands in the print zone at column 29.
status_line() { printf '%9s%-19s%s' '' "Track =  $1 " "Sector =  $2  Error code  0"; }

# CRC-16/ARC (reflected 0xA001, initial 0, no final XOR) of a file, worked out bit by bit.
crc16() {
  local crc=0 byte k
  for byte in $(od -An -v -tu1 "$1"); do
    ((crc ^= byte))
    for k in 1 2 3 4 5 6 7 8; do
      if ((crc & 1)); then ((crc = (crc >> 1) ^ 0xA001)); else ((crc >>= 1)); fi
    done
  done
  echo "$crc"
}

# A fresh double-density .atr: the 16-byte header, then 183936 zero bytes.
make_atr() {
  printf '\x96\x02\xe8\x2c\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$1"
  head -c 183936 /dev/zero >>"$1"
}


make_atr "$dir/data.atr"
head -c 5000 /dev/urandom >"$dir/in.bin"
crc=$(crc16 "$dir/in.bin")

# 1. Write: 19 full sectors (track 1, then track 2 sector 1) and 136 bytes in track 2 sector 2.
e2e_start "$dir" "$varnok --drive A=$dir/data.atr"
e2e_menu_letter D
e2e_wait_row 1 "Enter filespec to write."
e2e_send_text in.bin
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_expect_row 2 "? in.bin"
e2e_expect_row 3 "File size =  5000"
e2e_expect_row 4 "This goes to track  2  plus  1  sectors."
e2e_expect_row 10 "$(status_line 2 1)"
e2e_expect_row 11 ""
e2e_expect_row 12 "There were  0  errors."
e2e_expect_row 13 "CRC16 =  $crc  byte count =  5000"
e2e_expect_row 14 "Hit a key to continue."
e2e_send_text k

# The header sector (Atari sector 10) holds the CRC and the count as decimal text.
header=$(dd if="$dir/data.atr" bs=1 skip=$((16 + 3 * 128 + 6 * 256)) count=15 status=none)
[[ $header == "$(printf '%-6s%-9s' "$crc" 5000)" ]] ||
  e2e_fail "the header sector starts with \"$header\""

# 2. Read it back into a new file.
e2e_menu_letter c
e2e_wait_row 1 "Input filespec of output file"
e2e_send_text out.bin
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_expect_row 5 "$(e2e_col10 "crc16 =  $crc   # of bytes =  5000")"
e2e_expect_row 6 "$(e2e_col10 "Read to track 2 sector # 1")"
e2e_expect_row 10 "$(status_line 2 2)"
e2e_expect_row 11 "There were  0  errors."
e2e_expect_row 12 "crc16 is  $crc  and should be  $crc"
e2e_expect_row 13 "byte count is  5000  and should be  5000"
e2e_expect_row 14 "Hit a key to continue."
cmp "$dir/in.bin" "$dir/out.bin" || e2e_fail "the file read back differs from the file written"
e2e_send_text k
e2e_menu_letter E
status=$(e2e_wait_exit)
((status == 0)) || e2e_fail "varnok ended with status $status after E"

# 3. A file one byte over the limit ends the program, with nothing written to the disk.
head -c 175001 /dev/zero >"$dir/big.bin"
before=$(md5sum <"$dir/data.atr")
e2e_start "$dir" "$varnok --drive A=$dir/data.atr"
e2e_menu_letter D
e2e_wait_row 1 "Enter filespec to write."
e2e_send_text big.bin
e2e_send_enter
status=$(e2e_wait_exit)
((status != 0)) || e2e_fail "varnok ended with status 0 after a file too big"
e2e_wait_for "This file is too big"
[[ $(md5sum <"$dir/data.atr") == "$before" ]] || e2e_fail "the refused file changed the disk"
echo "PASS"
