#!/usr/bin/env bash
# What varnok refuses at start-up, through the real program: exit status 2 and one message line
# that says what is wrong, with the image left as it was. Damaged CPCEMU images made from a data
# disk varnok wrote, with the one-byte changes that crashed LibDsk inside its open (a segfault
# or a division by zero, before the images were checked); images LibDsk refuses, named by what
# it refused; both drives naming one file.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The run must end with status 2 and a message holding TEXT, and no text of the old refusals.
expect_refused() {
  local text=$1 status=0
  shift
  timeout 20 "$varnok" "$@" </dev/null >"$E2E_STATE/out" 2>"$E2E_STATE/err" || status=$?
  ((status == 2)) || e2e_fail "varnok $* ended with status $status, not 2: $(cat "$E2E_STATE/err")"
  grep -qF -- "$text" "$E2E_STATE/err" || e2e_fail "varnok $* said: $(cat "$E2E_STATE/err")"
  ! grep -q "No such file or directory\|in use by another program" "$E2E_STATE/err" ||
    e2e_fail "varnok $* gave the old message: $(cat "$E2E_STATE/err")"
}

# A copy of FILE as NAME with the byte at OFFSET set to VALUE.
poke() {
  cp "$1" "$2"
  printf "$(printf '\\x%02x' "$4")" | dd of="$2" bs=1 seek="$3" conv=notrunc status=none
}

# A data disk of each CPCEMU kind, so that the sectors hold data and LibDsk reads them.
head -c 100000 /dev/urandom >data.bin
for spec in good.dsk edsk:good.edsk; do
  "$varnok" --drive "A=$spec" --quiet format >/dev/null
  "$varnok" --drive "A=$spec" --quiet write data.bin >/dev/null
done

# Track records of 4864 bytes after the 256-byte disk header: the header of cylinder C is at
# 256 + 4864 C, its sector count at 15h, sector N's size code at 18h + 8 (N - 1) + 3.
track() { echo $((256 + 4864 * $1)); }
cases=(
  # image    offset                     byte  message
  "good.dsk  $(($(track 1) + 0x1B))     0x10  cylinder 1 side 0: sector 1 of 18 has size code 10h"
  "good.dsk  $(($(track 3) + 0x1B))     0x93  cylinder 3 side 0: sector 1 of 18 has size code 93h"
  "good.dsk  $(($(track 1) + 0x15))     30    cylinder 1 side 0: sector 18 of 30: its 256 bytes"
  "good.dsk  $(($(track 1) + 0x15))     255   cylinder 1 side 0: sector 11 of 255"
  "good.edsk $(($(track 5) + 0x15))     255   a damaged extended CPCEMU image: cylinder 5 side 0"
  "good.edsk $(($(track 2) + 0x1B))     0x19  cylinder 2 side 0: sector 1 of 18 has size code 19h"
  "good.edsk $((0x31))                  3     the disk header gives 3 sides"
)
for row in "${cases[@]}"; do
  read -r image offset byte message <<<"$row"
  poke "$image" bad.dsk "$offset" "$byte"
  before=$(sha256sum <bad.dsk)
  expect_refused "bad.dsk: a damaged" --drive A=bad.dsk drives
  grep -qF -- "$message" "$E2E_STATE/err" || e2e_fail "$row: varnok said $(cat "$E2E_STATE/err")"
  [[ $(sha256sum <bad.dsk) == "$before" ]] || e2e_fail "$row: the refusal changed the image"
done
# The menu program refuses it the same way, before it looks for a terminal.
expect_refused "bad.dsk: a damaged" --drive A=bad.dsk

# What LibDsk refuses, in its words.
: >empty.imd
expect_refused "empty.imd: an empty file, no disk image" --drive A=empty.imd drives
head -c 300 /dev/zero >zeros.imd
expect_refused "zeros.imd: LibDsk cannot open it as imd: not an image of that type" \
  --drive A=zeros.imd drives
head -c 5000 good.dsk >cut.dsk
expect_refused "cut.dsk: a damaged CPCEMU image: cylinder 0 side 0: its 4864 bytes" \
  --drive A=cut.dsk drives
expect_refused "/dev/null: LibDsk's floppy driver cannot use it" --drive A=floppy:/dev/null drives

# Both drives naming one file, by two names, and one that is not there yet.
"$varnok" --drive A=one.atr --quiet format >/dev/null
ln -s one.atr link.atr
expect_refused "drives A: and B: name the same file (one.atr and ./link.atr)" \
  --drive A=one.atr --drive B=./link.atr drives
expect_refused "drives A: and B: name the same file (new.imd and imd:./new.imd)" \
  --drive A=new.imd --drive B=imd:./new.imd drives
echo "PASS"
