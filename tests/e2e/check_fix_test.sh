#!/usr/bin/env bash
# check on the volumes as the real program leaves them: a tree deeper than 32 directories is
# sound and open to changes; check --fix frees leaked sectors (made by editing the VTOC or
# bitmap, as a change cut short leaves them) and nothing else, and refuses a write-protected
# disk or an unsound volume with the image byte-identical; a change on a LibDsk image whose
# working copy the file-size limit stops says the image is as it was.
set -euo pipefail
source "$(dirname "$0")/lib.sh"


fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
expect_line() { e2e_expect_line "$@"; }
value() { sed -n "s/^$1 //p" out; }

# The byte at OFFSET of FILE, and setting it.
byte_at() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
set_byte() { printf "\\$(printf '%03o' "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# The offset of byte B of Atari sector N in an .atr image (sectors 1-3 hold 128 bytes).
offset() { if (($1 <= 3)); then echo $((16 + ($1 - 1) * 128 + $2)); else echo $((16 + 384 + ($1 - 4) * 256 + $2)); fi; }
# leak IMAGE FS N...: marks the free sectors N used and the free count down by as many.
leak() {
  local image=$1 fs=$2 bitmap_sector bitmap_byte count_at n at mask b low high total
  shift 2
  if [[ $fs == mydos ]]; then bitmap_sector=360 bitmap_byte=10 count_at=$(offset 360 3); else bitmap_sector=4 bitmap_byte=0 count_at=$(offset 1 13); fi
  for n in "$@"; do
    at=$(offset "$bitmap_sector" $((bitmap_byte + n / 8)))
    mask=$((0x80 >> (n % 8)))
    b=$(byte_at "$image" "$at")
    ((b & mask)) || fail "sector $n of $image is not free"
    set_byte "$image" "$at" $((b & ~mask & 0xFF))
  done
  low=$(byte_at "$image" "$count_at")
  high=$(byte_at "$image" $((count_at + 1)))
  total=$((low + 256 * high - $#))
  set_byte "$image" "$count_at" $((total & 0xFF))
  set_byte "$image" $((count_at + 1)) $((total >> 8))
}

expect_status 0 --drive A=formatted.atr format
head -c 20000 /dev/urandom >data.bin
for fs in mydos sparta; do
  cp formatted.atr "$fs.atr"
  expect_status 0 --drive A="$fs.atr" "$fs"
done

# 1. Directories 40 deep, each level made by mkdir: sound, a file at the bottom, the deepest
# directory deleted again.
for fs in mydos sparta; do
  cp "$fs.atr" deep.atr
  path=""
  for level in $(seq 1 40); do
    path="$path${path:+/}L$level"
    expect_status 0 --drive A=deep.atr mkdir "$path"
  done
  expect_status 0 --drive A=deep.atr check
  expect_line out "directories 40"
  expect_line out "problems 0"
  expect_line out "leaked 0"
  expect_status 0 --drive A=deep.atr put data.bin "$path/"
  expect_status 0 --drive A=deep.atr get "$path/DATA.BIN" back.bin
  cmp data.bin back.bin || fail "$fs: the file 40 directories deep comes back different"
  expect_status 0 --drive A=deep.atr del "$path/DATA.BIN"
  expect_status 0 --drive A=deep.atr del "$path"
  expect_status 0 --drive A=deep.atr check
  expect_line out "directories 39"
  expect_line out "problems 0"
done

# 2. check --fix on each: the leaked sectors found, freed, and no other byte of the image
# changed (SpartaDOS: the free count and the sequence number on sector 1 besides the bitmap).
for fs in mydos sparta; do
  cp "$fs.atr" clean.atr
  expect_status 0 --drive A=clean.atr put data.bin DATA.BIN
  cp clean.atr leaky.atr
  leak leaky.atr "$fs" 650 651 652 700
  expect_status 0 --drive A=leaky.atr check
  expect_line out "leaked 4"
  grep -q "^note 4 leaked sectors (marked used, held by nothing; harmless): 650-652, 700$" out ||
    fail "$fs: check names no leaked sectors: $(cat out)"
  cp out check.out
  cp leaky.atr before-fix.atr
  expect_status 0 --drive A=leaky.atr check --fix
  [[ $(cat out) == "$(cat check.out)"$'\n'"freed 4" ]] ||
    fail "$fs: check --fix is not check's lines and freed 4: $(cat out)"
  if [[ $fs == mydos ]]; then
    cmp clean.atr leaky.atr || fail "mydos: the fix left other bytes than the leak's changed"
  else
    changed=$( (cmp -l clean.atr leaky.atr || true) | awk '{ print $1 - 1 }')
    [[ $changed == "$(offset 1 38)" ]] ||
      fail "sparta: the fix changed bytes at $changed, not the sequence number alone"
  fi
  expect_status 0 --drive A=leaky.atr check
  expect_line out "leaked 0"
  expect_status 0 --drive A=leaky.atr get DATA.BIN back.bin
  cmp data.bin back.bin || fail "$fs: DATA.BIN changed"
  # Nothing leaked: nothing written.
  cp leaky.atr fixed.atr
  expect_status 0 --drive A=leaky.atr check --fix
  expect_line out "freed 0"
  cmp fixed.atr leaky.atr || fail "$fs: a fix with nothing to free wrote"

  # A write-protected disk: refused, said, the image as it was.
  cp before-fix.atr protected.atr
  chmod a-w protected.atr
  expect_status 1 --drive A=protected.atr check --fix
  expect_line out "freed 0"
  grep -q "write-protected (status 03h): the 4 leaked sectors were not freed, and nothing on the disk changed" err ||
    fail "$fs: write-protected fix: $(cat err)"
  cmp before-fix.atr protected.atr || fail "$fs: the write-protected image changed"

  # An unsound volume (a free count one too high besides the leaks): refused before any write.
  cp before-fix.atr unsound.atr
  if [[ $fs == mydos ]]; then at=$(offset 360 3); else at=$(offset 1 13); fi
  set_byte unsound.atr "$at" $((($(byte_at unsound.atr "$at") + 5) & 0xFF))
  cp unsound.atr unsound-before.atr
  expect_status 1 --drive A=unsound.atr check --fix
  grep -q "^problem .*free count" out || fail "$fs: no problem named: $(cat out)"
  expect_line out "freed 0"
  grep -q "only leaked sectors of a sound volume are freed, and nothing was written" err ||
    fail "$fs: unsound fix: $(cat err)"
  cmp unsound-before.atr unsound.atr || fail "$fs: the unsound volume changed"
done
expect_status 2 --drive A=mydos.atr put mydos.atr --fix
expect_line err "varnok put: unknown option '--fix'"

# 3. A LibDsk raw image bigger than the file-size limit allows its working copy: the put's
# writes fail, and what is said is that the image was not changed, which it was not.
expect_status 0 --drive A=raw:disk.img restore mydos.atr --format
cp disk.img disk-before.img
head -c 60000 /dev/urandom >b60.bin
status=0
(ulimit -f 100 && exec "$varnok" --drive A=raw:disk.img put b60.bin) >out 2>err || status=$?
((status == 1)) || fail "the put under ulimit -f ended with $status: $(cat err)"
grep -q "^varnok: /B60.BIN was not written. The image .*/disk.img was not changed: no working copy of it could be made beside it (File too large), so its writes failed. It keeps what it held before.$" err ||
  fail "the put under ulimit -f says: $(cat err)"
grep -q "marked used" err && fail "the put under ulimit -f speaks of leaked sectors: $(cat err)"
cmp disk-before.img disk.img || fail "the image changed"
[[ $(ls) == *disk.img.* ]] && fail "a working copy was left behind: $(ls)"
expect_status 0 --drive A=raw:disk.img check
expect_line out "leaked 0"
expect_line out "problems 0"
echo "check --fix: all passed"
