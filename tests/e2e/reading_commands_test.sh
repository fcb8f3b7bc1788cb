#!/usr/bin/env bash
# The commands that only read the disk (dir, get, info, check, verify, read, image, compare), run
# with no terminal: on a drive whose image file is not there they say so before any sector is
# tried, in the words of the path given; and info and read agree on which header sectors are a
# data disk's.
set -euo pipefail
source "$(dirname "$0")/lib.sh"


missing() { echo "varnok: $1: no such image file (a missing image is an unformatted disk: format creates it)"; }

e2e_run 0 "$varnok" --drive A=other.atr format
e2e_run 0 "$varnok" --drive A=other.atr mydos

# 1. Each reading command, on a missing .atr, .xfd and LibDsk image, named as --drive gives it:
# the one line, exit 1, no result line, and no file made (neither the image nor an output).
for image in GAME.ATR ./GAME.ATR game.xfd imd:game.imd game.imd raw:game.img; do
  for command in "dir" "dir SUB" "get ATXFER.COM got.com" "check" "verify" "verify 5" \
    "read out.bin" "read -" "image out.atr" "compare other.atr"; do
    # shellcheck disable=SC2086  # the command's words
    e2e_run 1 "$varnok" --drive A="$image" $command
    e2e_expect_file err "$(missing "$image")"
    e2e_expect_file out ""
  done
  # info tells the disk for what it is, with the same line on standard error.
  e2e_run 0 "$varnok" --drive A="$image" info
  e2e_expect_file out "info unformatted"
  e2e_expect_file err "$(missing "$image")"
done
for file in GAME.ATR game.xfd game.imd game.img got.com out.bin out.atr; do
  [[ ! -e $file ]] || e2e_fail "a reading command made $file"
done

# The drive the command uses is the one looked at: the default drive-a.atr, or the one --use
# names; the other drive's image may be missing.
e2e_run 1 "$varnok" dir
e2e_expect_file err "$(missing drive-a.atr)"
e2e_run 1 "$varnok" --drive A=other.atr --drive B=gone.atr --use B dir
e2e_expect_file err "$(missing gone.atr)"
e2e_run 0 "$varnok" --drive A=other.atr --drive B=gone.atr --use A dir
e2e_expect_line out "file ATXFER.COM    19829  79 -"
e2e_run 0 "$varnok" --drive A=other.atr --drive B=gone.atr --use B info
e2e_expect_file out "info unformatted"

# A command that writes takes the missing image as the unformatted disk it is: format makes it.
e2e_run 0 "$varnok" --drive A=GAME.ATR format
e2e_run 0 "$varnok" --drive A=GAME.ATR info
e2e_expect_file out "info blank
density dd 720x256"
e2e_expect_file err ""
e2e_run 0 "$varnok" --drive A=raw:game.img format
e2e_run 0 "$varnok" --drive A=raw:game.img verify
e2e_expect_file err ""

# 2. One decision on the header sector (Atari sector 10, at 16 + 3 * 128 + 6 * 256 in an .atr):
# its fields as the data-disk layout reads them, blanks around the numbers taken, the fill not
# looked at. Each variant: what info says, and read then reads the file or refuses the disk.
header=$((16 + 3 * 128 + 6 * 256))
head -c 5000 /dev/urandom >game.bin
e2e_run 0 "$varnok" --drive A=data.atr format
e2e_run 0 "$varnok" --drive A=data.atr write game.bin
crc=$(sed -n 's/^crc16 //p' out)
crc_field=$(printf '%-6s' "$crc")
# patch OFFSET BYTES: a copy of data.atr with BYTES at OFFSET of the header sector, as case.atr.
patch() {
  cp data.atr case.atr
  printf '%s' "$2" | dd of=case.atr bs=1 seek=$((header + $1)) conv=notrunc status=none
}
# as_data_disk OFFSET BYTES: info and read both take the patched disk for the data disk it is.
as_data_disk() {
  patch "$1" "$2"
  e2e_run 0 "$varnok" --drive A=case.atr info
  e2e_expect_file out "info data bytes 5000 crc16 $crc
density dd 720x256"
  rm -f copy.bin
  e2e_run 0 "$varnok" --drive A=case.atr read copy.bin
  e2e_expect_line out "header-bytes 5000"
  cmp game.bin copy.bin || e2e_fail "header [$2] at $1: read gave other bytes"
}
# no_data_disk OFFSET BYTES: info calls it unknown and read refuses it, naming the header sector
# and making no file.
no_data_disk() {
  patch "$1" "$2"
  e2e_run 0 "$varnok" --drive A=case.atr info
  e2e_expect_file out "info unknown
density dd 720x256"
  rm -f copy.bin
  e2e_run 1 "$varnok" --drive A=case.atr read copy.bin
  e2e_expect_file out ""
  grep -q "^varnok: track 0 sector 10 (Atari sector 10): " err ||
    e2e_fail "header [$2] at $1: $(cat err)"
  [[ ! -e copy.bin ]] || e2e_fail "header [$2] at $1: read made its output"
}
as_data_disk 0 "$crc_field"    # as the write left it
as_data_disk 200 "Y"           # one changed fill byte
as_data_disk 15 $'\x01'       # the first fill byte
as_data_disk 6 " 5000    "     # a blank before the count
as_data_disk 6 "     5000"     # the count at the end of its field
as_data_disk 0 " $crc"         # a blank before the CRC
no_data_disk 6 "50x0     "     # a letter inside the count
no_data_disk 6 "5000    x"     # something after the count's blanks
no_data_disk 6 "         "     # no count at all
no_data_disk 6 "-5000    "     # a sign
no_data_disk 6 "999999   "     # a count no write can store
echo "reading commands: all passed"
