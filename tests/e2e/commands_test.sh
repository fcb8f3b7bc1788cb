#!/usr/bin/env bash
# The operations as commands, run with no terminal attached: results on standard output, exit
# status 0/1/2/130, and the same bytes on the disk and in files as the menu operations give
# (those run in the terminal, the commands beside them on copies of the same input).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# expect_status WANT COMMAND...: runs COMMAND with stdout to out, stderr to err.
expect_status() {
  local want=$1 status=0
  shift
  "$@" >out 2>err </dev/null || status=$?
  ((status == want)) || fail "$* ended with $status, not $want; stderr: $(cat err)"
}
expect_line() { grep -qxF -- "$2" "$1" || fail "$1 has no line \"$2\": $(cat "$1")"; }

menu_end() {
  e2e_menu_letter E
  local status
  status=$(e2e_wait_exit)
  ((status == 0)) || fail "the menu program ended with status $status"
}

# --help lists every command; each command has its own.
"$varnok" --help >help.txt
for command in write read verify format image restore sparta mydos drives; do
  grep -q "^  $command" help.txt || fail "varnok --help does not list $command"
  expect_status 0 "$varnok" "$command" --help
  grep -q "^usage: varnok \[options\] $command" out || fail "$command --help: $(cat out)"
  grep -q "^Results: " out || fail "$command --help names no result lines: $(cat out)"
done
# The help or the version that cannot be written is a failure, said on standard error.
for args in --help --version "write --help"; do
  status=0
  # shellcheck disable=SC2086
  "$varnok" $args >/dev/full 2>err || status=$?
  ((status == 1)) || fail "varnok $args >/dev/full ended with $status, not 1"
  expect_line err "varnok: cannot write standard output: No space left on device"
done
expect_status 2 "$varnok" frobnicate
expect_status 2 "$varnok" verify 40
expect_line err "varnok verify: TRACK must be a number from 0 to 39, not '40'"

# 1. format, write, read: the same bytes back, exit 0, the result lines.
head -c 5000 /dev/urandom >in.bin
expect_status 0 "$varnok" --drive A=disk.atr format
expect_line out "errors 0"
expect_status 0 "$varnok" --drive A=disk.atr write in.bin
expect_line out "bytes 5000"
expect_line out "errors 0"
crc=$(sed -n 's/^crc16 //p' out)
expect_status 0 "$varnok" --drive A=disk.atr read out.bin
cmp in.bin out.bin || fail "the file read back differs"
for line in "bytes 5000" "crc16 $crc" "header-bytes 5000" "header-crc16 $crc" "errors 0"; do
  expect_line out "$line"
done
"$varnok" --drive A=disk.atr read - 2>err | cmp - in.bin || fail "read - differs"
expect_line err "header-crc16 $crc"
[[ -z $(ls | grep -vxE 'disk.atr|in.bin|out.bin|out|err|help.txt') ]] || fail "read - left a file: $(ls)"
expect_status 0 "$varnok" --drive A=disk.atr verify
expect_line out "errors 0"

# The menu's D on the same file gives the same disk, byte for byte; its C the same file.
head -c 16 disk.atr >menu.atr
head -c 183936 /dev/zero | tr '\0' '\011' >>menu.atr  # a freshly formatted disk
e2e_start "$dir" "$varnok --drive A=$dir/menu.atr"
e2e_menu_letter D
e2e_wait_row 1 "Enter filespec to write."
e2e_send_text in.bin
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_send_text k
e2e_menu_letter C
e2e_wait_row 1 "Input filespec of output file"
e2e_send_text menu-out.bin
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_send_text k
e2e_menu_letter I
e2e_wait_row 1 "Input filespec of output file, will erase if already present."
e2e_send_text menu-image.xfd
e2e_send_enter
e2e_wait_for "Hit a key to continue." 60
e2e_send_text k
menu_end
cmp disk.atr menu.atr || fail "write and the menu's D leave different disks"
cmp out.bin menu-out.bin || fail "read and the menu's C give different files"
expect_status 0 "$varnok" --drive A=disk.atr image image.xfd
cmp image.xfd menu-image.xfd || fail "image and the menu's I give different images"

# 2. A damaged data sector: the CRC disagrees with the header, exit 1, the file named.
cp disk.atr damaged.atr
printf 'XY' | dd of=damaged.atr bs=1 seek=$((16 + 3 * 128 + (20 - 4) * 256 + 7)) conv=notrunc status=none
expect_status 1 "$varnok" --drive A=damaged.atr read damaged.bin
expect_line out "header-crc16 $crc"
grep -q "^varnok: damaged.bin: crc16 [0-9]*, the header says $crc$" err || fail "stderr: $(cat err)"
# A write-protected disk is named at its first refused sector, and the write ends there.
cp disk.atr protected.atr
chmod a-w protected.atr
head -c 300 /dev/urandom >small.bin
expect_status 1 "$varnok" --drive A=protected.atr write small.bin
[[ $(cat err) == "varnok: track 1 sector 1 (Atari sector 19): write failed, BIOS status 03h write protected" ]] ||
  fail "stderr: $(cat err)"
expect_line out "errors 1"
cmp protected.atr disk.atr || fail "a write-protected disk changed"
# A run-time error is a plain message.
expect_status 1 "$varnok" --drive A=disk.atr read nodir/out.bin
[[ $(cat err) == "varnok: cannot open nodir/out.bin: Path not found" ]] || fail "stderr: $(cat err)"

# 3. verify of an unformatted disk (an ImageDisk image without a track): exit 1, sectors named,
# stopped after more than 10 errors.
printf 'IMD 1.18: 01/01/2027 00:00:00\r\nno tracks\x1a' >unformatted.imd
expect_status 1 "$varnok" --drive A=unformatted.imd verify
expect_line out "errors 11"
expect_line err "varnok: track 0 sector 1 (Atari sector 1): read failed, BIOS status 04h sector not found"
expect_line err "varnok: more than 10 errors: the verify stopped after 11 of 720 sectors"

# read of a disk without a data disk's header, a freshly formatted one and a foreign one (random
# sectors): exit 1, no result lines, and the output file neither made nor emptied.
expect_status 0 "$varnok" --drive A=blank.atr format
head -c 183936 /dev/urandom >foreign.xfd
echo "kept" >kept.bin
for disk in blank.atr foreign.xfd; do
  for output in new.bin kept.bin -; do
    expect_status 1 "$varnok" --drive "A=$disk" read "$output"
    [[ $(cat err) == "varnok: track 0 sector 10 (Atari sector 10): not a data disk: the header sector holds no CRC and byte count a write left there; nothing read" ]] ||
      fail "read $output of $disk: $(cat err)"
    [[ ! -s out ]] || fail "read $output of $disk gave $(cat out)"
  done
  [[ ! -e new.bin && $(cat kept.bin) == kept ]] || fail "read of $disk touched its output file"
done

# 4. restore of an image made by image: the disk's own image is byte-identical.
head -c 183936 /dev/urandom >random.xfd
expect_status 0 "$varnok" --drive A=source.atr restore random.xfd --format
expect_status 0 "$varnok" --drive A=source.atr image made.atr
expect_line out "bytes 183936"
cmp made.atr source.atr || fail "image of a restored disk differs from its image file"
expect_status 0 "$varnok" --drive B=copy.xfd,1.2m --use B restore made.atr --format
expect_line out "sectors 720"
expect_line out "errors 0"
expect_status 0 "$varnok" --drive B=copy.xfd,1.2m --use b image copy-image.atr
cmp copy-image.atr made.atr || fail "restore of an image does not give the same disk back"
cmp copy.xfd random.xfd || fail "the restored disk does not hold the image's sectors"
# An image that keeps sectors 1-3 in 256-byte slots restores the same sectors.
for n in 0 1 2; do
  head -c $((128 * (n + 1))) random.xfd | tail -c 128
  head -c 128 /dev/zero
done >slotted.xfd
tail -c +385 random.xfd >>slotted.xfd
rm copy.xfd
expect_status 0 "$varnok" --drive B=copy.xfd,1.2m --use B restore slotted.xfd --format
cmp copy.xfd random.xfd || fail "a slotted image does not restore the sectors it holds"

# Any image a drive can hold restores (and compares) as that drive reads it: an ImageDisk image,
# a CPCEMU one, a raw one (its bytes as they lie on the disk: complemented) and an .xfd, each made
# by a restore of the same .atr; the other drive's image too. A raw image without its raw: prefix is a name
# varnok cannot type, refused (it was once taken as an .xfd, every byte inverted).
for source in src.imd edsk:src.dsk raw:src.img src.xfd; do
  expect_status 0 "$varnok" --drive "A=$source" restore made.atr --format
  rm -f target.atr
  expect_status 0 "$varnok" --drive A=target.atr restore "$source" --format
  expect_line out "sectors 720"
  expect_status 0 "$varnok" --drive A=target.atr image target-image.atr
  cmp target-image.atr made.atr || fail "restore from $source gives another disk"
  expect_status 0 "$varnok" --drive A=target.atr compare "$source"
  expect_line out "differ 0"
done
# (Sectors 4-720 of the raw image, from byte 768, are those of the .xfd from byte 384.)
complements=$(for byte in $(seq 255 -1 0); do printf '\\%03o' "$byte"; done)
[[ $(tail -c +769 src.img | tr '\000-\377' "$complements" | md5sum) == $(tail -c +385 random.xfd | md5sum) ]] ||
  fail "the raw image does not hold the sectors complemented"
rm -f target.atr
expect_status 0 "$varnok" --drive A=target.atr --drive B=src.imd --use A restore src.imd --format
expect_status 0 "$varnok" --drive A=target.atr image target-image.atr
cmp target-image.atr made.atr || fail "restore from the other drive's image gives another disk"
before=$(md5sum <target.atr)
cp src.img plain.img
expect_status 1 "$varnok" --drive A=target.atr restore plain.img --format
expect_line err "varnok: plain.img: not a disk varnok knows: an .atr or .xfd image file, or TYPE:PATH for LibDsk (imd:disk.imd, raw:disk.img, floppy:/dev/fd0, ...); nothing written"
expect_status 1 "$varnok" --drive A=target.atr restore gone.imd --format
expect_line err "varnok: gone.imd: No such file or directory; nothing written"
[[ ! -e gone.imd ]] || fail "restore made its source"
[[ $(md5sum <target.atr) == "$before" ]] || fail "a refused restore changed the disk"

# A wrong-size image and the drive's own image are refused before anything is written.
before=$(md5sum <source.atr)
# (92161 bytes: one more than a single-density disk, 720 sectors of 128 bytes.)
head -c 92161 /dev/urandom >single.xfd
expect_status 1 "$varnok" --drive A=source.atr restore single.xfd --format
grep -q "^varnok: single.xfd: 92161 bytes; .*; nothing written$" err || fail "stderr: $(cat err)"
expect_status 1 "$varnok" --drive A=source.atr restore ./source.atr
expect_line err "varnok: ./source.atr is the image of drive A: itself; nothing written"
[[ $(md5sum <source.atr) == "$before" ]] || fail "a refused restore changed the disk"
# read and image never write into a drive's own image, under any name.
ln -sf source.atr link-to-source.atr
data_disk=$(md5sum <disk.atr)
expect_status 1 "$varnok" --drive A=disk.atr read ./disk.atr
expect_line err "varnok: ./disk.atr is the image of drive A: itself; nothing written"
[[ $(md5sum <disk.atr) == "$data_disk" ]] || fail "read wrote into the drive's own image"
expect_status 1 "$varnok" --drive A=copy.xfd --drive B=source.atr --use A image link-to-source.atr
[[ $(md5sum <source.atr) == "$before" ]] || fail "a command wrote into the drive's own image"

# 5. format then mydos gives the same disk as the menu's F then H; sparta as its G.
for name in SP.DAT md1x.dat Md2x.Dat; do head -c 27648 /dev/urandom >"$name"; done
cp random.xfd menu-dos.xfd
cp random.xfd dos.xfd
e2e_start "$dir" "$varnok --drive A=$dir/menu-dos.xfd"
e2e_menu_letter F
e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
e2e_send_text y
e2e_menu_letter H
e2e_wait_for "<ENTER> to continue." 60
e2e_send_enter
menu_end
expect_status 0 "$varnok" --drive A=dos.xfd format
expect_status 0 "$varnok" --drive A=dos.xfd mydos
expect_line out "sectors 144"
cmp dos.xfd menu-dos.xfd || fail "format and mydos leave another disk than the menu's F and H"
e2e_start "$dir" "$varnok --drive A=$dir/menu-dos.xfd"
e2e_menu_letter G
e2e_wait_for "<ENTER> to continue." 60
e2e_send_enter
menu_end
expect_status 0 "$varnok" --drive A=dos.xfd sparta
cmp dos.xfd menu-dos.xfd || fail "sparta leaves another disk than the menu's G"

# 6. drives: the scan, and the drive the commands use.
expect_status 0 "$varnok" --drive A=disk.atr,1.2m --drive B=dos.xfd drives
[[ $(cat out) == $'drive A: 1.2 meg 5 1/4\ndrive B: 360k 5 1/4\nuse B:' ]] || fail "drives: $(cat out)"
expect_status 2 "$varnok" --drive A=disk.atr,1.44m verify
expect_line err "varnok: no 360k or 1.2 meg drive for Atari disks; name a drive with --use"
expect_status 0 "$varnok" --drive A=disk.atr,1.44m --use A verify 39

# 7. SIGINT stops between sectors and the command exits 130. The reader of standard output
# holds back until the program has taken the signal (its sending is not enough: the read, let go,
# could end before the program's signal thread is run), so the read cannot end before it.
head -c 175000 /dev/urandom >big.bin
expect_status 0 "$varnok" --drive A=disk.atr write big.bin
mkfifo pipe
set -m  # the background command gets SIGINT as a foreground one would
"$varnok" --drive A=disk.atr --verbose read - >pipe 2>int.err &
pid=$!
exec 4<pipe
for _ in $(seq 100); do grep -q "^track 1 done" int.err && break; sleep 0.1; done
grep -q "^track 1 done" int.err || fail "no progress line from the read: $(cat int.err)"
kill -INT "$pid"
e2e_wait_taken "$pid" INT
cat <&4 >/dev/null
exec 4<&-
status=0
wait "$pid" || status=$?
set +m
((status == 130)) || fail "SIGINT gave status $status: $(cat int.err)"
grep -q "^varnok: stopped by SIGINT after [0-9]* of 684; the output file keeps what was read$" int.err ||
  fail "stderr: $(cat int.err)"
echo "commands: all passed"
