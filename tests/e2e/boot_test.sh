#!/usr/bin/env bash
# boot on .atr images: the loader for a binary load file (boot FILE), the boot sectors of a
# bootable MyDOS disk pointed at DOS.SYS (boot --sectors-from), what info and dir then say, and
# the refusals, each leaving the image byte-identical. That the loader loads the file is shown
# in sim65 (atari/boot/tests); the real DOSes booting by hand (see the README).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
expect_line() { e2e_expect_line "$@"; }
refused() {
  local image=$1 want=$2 before
  shift 2
  before=$(md5sum <"$image")
  expect_status 1 --drive A="$image" "$@"
  [[ $(cat err) == "varnok: $want" ]] || fail "varnok $*: stderr is '$(cat err)', not '$want'"
  [[ $(md5sum <"$image") == "$before" ]] || fail "varnok $* changed $image"
}
volume() {
  expect_status 0 --drive A="$1" format
  expect_status 0 --drive A="$1" "$2"
}

# A binary load file: one segment at $3000 and RUNAD; a text file; one that loads over the loader.
printf '\377\377\000\060\001\060\251\000\340\002\341\002\000\060' >GAME.COM
printf 'HELLO\n' >README.TXT
printf '\377\377\000\010\000\010\140' >LOW.COM

# 1. SpartaDOS: boot FILE in a subdirectory; info and dir name it; the volume stays sound.
volume sp.atr sparta
expect_status 0 --drive A=sp.atr info
expect_line out "boot none"
expect_status 0 --drive A=sp.atr mkdir GAMES
for f in GAME.COM README.TXT LOW.COM; do expect_status 0 --drive A=sp.atr put $f GAMES/$f; done
expect_status 0 --drive A=sp.atr boot 'GAMES>GAME.COM'
[[ $(cat out) == "boot /GAMES/GAME.COM" ]] || fail "boot's result: $(cat out)"
expect_status 0 --drive A=sp.atr info
expect_line out "boot /GAMES/GAME.COM"
expect_status 0 --drive A=sp.atr dir GAMES
expect_line out "file GAME.COM         14   2 - boot"
expect_line out "file README.TXT        6   2 -"
expect_status 0 --drive A=sp.atr check
expect_line out "problems 0"

# 2. The refusals, before anything is written.
refused sp.atr "/GAMES/README.TXT is no binary load file the boot can load: it does not start with FFFFh" \
  boot GAMES/README.TXT
refused sp.atr "/GAMES/LOW.COM is no binary load file the boot can load: its segment 800h-800h loads over the boot loader (700h-A87h)" \
  boot GAMES/LOW.COM
expect_status 1 --drive A=sp.atr boot NONE.COM
grep -q "NONE.COM" err || fail "a missing file: $(cat err)"
refused sp.atr "--sectors-from takes a MyDOS or Atari DOS 2 volume; this is SpartaDOS 2.x/3.x: boot a binary load file" \
  boot --sectors-from sp.atr

# 3. Deleting the file: info says the boot is lost, dir marks nothing.
expect_status 0 --drive A=sp.atr del GAMES/GAME.COM
expect_status 0 --drive A=sp.atr info
expect_line out "boot lost"

# 4. MyDOS: the boot sectors of a bootable MyDOS disk (here varnok's own volume with the fields
# of one written in: DOS flag 2, code at $0714, its DOS.SYS loop's link test) pointed at the
# DOS.SYS of another volume.
volume bootable.atr mydos
printf '\002\004\000\375' | dd of=bootable.atr bs=1 seek=$((16 + 14)) conv=notrunc status=none
printf '\240\000' | dd of=bootable.atr bs=1 seek=$((16 + 20)) conv=notrunc status=none
printf '\261\103\051\003' | dd of=bootable.atr bs=1 seek=$((16 + 50)) conv=notrunc status=none
volume md.atr mydos
refused md.atr "the volume holds no /DOS.SYS to boot" boot --sectors-from bootable.atr
head -c 4000 /dev/urandom >DOS.SYS
expect_status 0 --drive A=md.atr put DOS.SYS
refused md.atr "the boot sectors given are not those of a bootable MyDOS or DOS 2 disk" \
  boot --sectors-from sp.atr
expect_status 0 --drive A=md.atr boot --sectors-from bootable.atr
[[ $(cat out) == "boot /DOS.SYS" ]] || fail "boot --sectors-from's result: $(cat out)"
expect_status 0 --drive A=md.atr info
expect_line out "boot /DOS.SYS"
expect_status 0 --drive A=md.atr dir
grep -q "^file DOS.SYS .* boot$" out || fail "dir does not mark DOS.SYS: $(cat out)"
expect_status 0 --drive A=md.atr check
expect_line out "problems 0"
echo "boot: all good"
