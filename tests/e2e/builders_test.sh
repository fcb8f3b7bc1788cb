#!/usr/bin/env bash
# Menu letters G, H and I on an image file: the SpartaDOS and then the MyDOS system area are
# written from data files in the current directory, and after each an image made with I is
# compared with the drive's image file sector by sector.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The progress line of rows 10: "Sector = " at column 29 whatever the track's digits.
progress() { printf '%-28sSector =  %s  Error code  %s' "         Track =  $1 " "$2" "$3"; }

# The data files, in names of mixed case: they are looked up without regard to case.
head -c 27648 /dev/urandom > "$dir/SP.DAT"
head -c 27648 /dev/urandom > "$dir/md1x.dat"
head -c 9216 /dev/urandom > "$dir/Md2x.Dat"
# A formatted sector as the Atari sees it: the complement of the fill byte F6h.
head -c 183936 /dev/zero | tr '\0' '\011' > "$E2E_STATE/formatted"

# Where Atari sector N (1-720) stands in an image without header, and how long it is there.
sector_offset() { if (($1 <= 3)); then echo $((($1 - 1) * 128)); else echo $((384 + ($1 - 4) * 256)); fi; }
sector_size() { if (($1 <= 3)); then echo 128; else echo 256; fi; }

# same_sector IMAGE HEADER N OTHER OTHER_OFFSET: sector N of IMAGE equals the bytes at OTHER_OFFSET
# of OTHER (as many as the image holds of that sector).
same_sector() {
  cmp -s -n "$(sector_size "$3")" -i "$(($2 + $(sector_offset "$3"))):$5" "$1" "$4"
}

# Sector by sector: the image made with I against the drive's image file.
compare_with_disk() {
  local image=$1 header=$2 n
  for n in $(seq 1 720); do
    same_sector "$image" "$header" "$n" "$dir/disk.atr" $((16 + $(sector_offset "$n"))) ||
      e2e_fail "sector $n of $(basename "$image") differs from the disk image"
  done
}

# same_run IMAGE HEADER FIRST LAST OTHER OTHER_OFFSET: sectors FIRST..LAST (all from 4 on, so
# whole and adjacent in the image) equal the bytes from OTHER_OFFSET of OTHER, in one comparison.
same_run() {
  cmp -s -n $((($4 - $3 + 1) * 256)) -i "$(($2 + $(sector_offset "$3"))):$6" "$1" "$5"
}

# Sectors FIRST..LAST of the image hold the records of DATA from its start; a difference is
# looked for sector by sector to name the sector.
expect_records() {
  local image=$1 header=$2 first=$3 last=$4 data=$5 n start=$3
  while ((start <= 3 && start <= last)); do
    same_sector "$image" "$header" "$start" "$data" $(((start - first) * 256)) ||
      e2e_fail "sector $start of $(basename "$image") is not record $((start - first)) of $(basename "$data")"
    start=$((start + 1))
  done
  ((start <= last)) || return 0
  same_run "$image" "$header" "$start" "$last" "$data" $(((start - first) * 256)) && return 0
  for n in $(seq "$start" "$last"); do
    same_sector "$image" "$header" "$n" "$data" $(((n - first) * 256)) ||
      e2e_fail "sector $n of $(basename "$image") is not record $((n - first)) of $(basename "$data")"
  done
}

# Sectors FIRST..LAST (from 4 on) are as the format left them.
expect_formatted() {
  local image=$1 header=$2 first=$3 last=$4 n
  same_run "$image" "$header" "$first" "$last" "$E2E_STATE/formatted" 0 && return 0
  for n in $(seq "$first" "$last"); do
    same_sector "$image" "$header" "$n" "$E2E_STATE/formatted" 0 ||
      e2e_fail "sector $n of $(basename "$image") is not as the format left it"
  done
}


make_image() {
  e2e_menu_letter i
  e2e_wait_row 1 "Input filespec of output file, will erase if already present."
  e2e_expect_row 2 "<ESC> to abort during this process."
  e2e_send_text "$1"
  e2e_send_enter
  e2e_wait_for "Hit a key to continue." 60
  e2e_expect_row 5 "$(e2e_col10 " # of bytes =  184320")"
  e2e_expect_row 6 "$(e2e_col10 "Read to track 39 sector # 18")"
  e2e_expect_row 10 "$(progress 39 18 0)"
  e2e_expect_row 11 "There were  0  errors."
  e2e_expect_row 12 "byte count is  183936  and should be 183936"
  e2e_expect_row 13 "Hit a key to continue."
  e2e_send_text k
}

e2e_start "$dir" "$varnok --drive A=$dir/disk.atr"
e2e_menu_letter f
e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
e2e_send_text y

# G: tracks 0 to 5 from SP.DAT.
e2e_menu_letter g
e2e_wait_for "<ENTER> to continue." 60
e2e_expect_row 10 "$(progress 5 18 0)"
e2e_expect_row 11 "SUCCESSFUL"
e2e_expect_row 12 "<ENTER> to continue."
e2e_send_enter

make_image after-g.xfd
size=$(stat -c %s "$dir/after-g.xfd")
((size == 183936)) || e2e_fail "after-g.xfd has $size bytes, not 183936"
compare_with_disk "$dir/after-g.xfd" 0
expect_records "$dir/after-g.xfd" 0 1 108 "$dir/SP.DAT"
expect_formatted "$dir/after-g.xfd" 0 109 720

# H: tracks 0 to 5 from md1x.dat, then tracks 19 and 20 from Md2x.Dat.
e2e_menu_letter h
e2e_wait_for "<ENTER> to continue." 60
e2e_expect_row 1 "Writing boot, DUP, DOS and ATXFER.BAS"
e2e_expect_row 10 "$(progress 20 18 0)"
e2e_expect_row 11 "Writing vtoc and directory"
e2e_expect_row 12 "SUCCESSFUL"
e2e_expect_row 13 "<ENTER> to continue."
e2e_send_enter

# An .atr name gets the header in front: the whole file then equals the drive's image file.
make_image after-h.ATR
size=$(stat -c %s "$dir/after-h.ATR")
((size == 183952)) || e2e_fail "after-h.ATR has $size bytes, not 16 + 183936"
compare_with_disk "$dir/after-h.ATR" 16
cmp -s "$dir/after-h.ATR" "$dir/disk.atr" || e2e_fail "after-h.ATR and disk.atr differ in the header"
expect_records "$dir/after-h.ATR" 16 1 108 "$dir/md1x.dat"
expect_formatted "$dir/after-h.ATR" 16 109 342
expect_records "$dir/after-h.ATR" 16 343 378 "$dir/Md2x.Dat"
expect_formatted "$dir/after-h.ATR" 16 379 720

e2e_menu_letter e
status=$(e2e_wait_exit)
((status == 0)) || e2e_fail "varnok ended with status $status after E"
echo "PASS"
