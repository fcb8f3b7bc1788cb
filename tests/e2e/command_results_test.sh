#!/usr/bin/env bash
# Results a script can trust, through the real program with no terminal: a write-protected disk
# ends write, restore and format at its first refusal with one line, and sectors counts the
# sectors written; a raw: image of another size than a whole disk of one density is refused at
# start-up, and a format makes any raw: image a DD one; a
# drive's own image as an output, a data file found nowhere and a usage error each get one
# clear message; compare checks a disk against an image in both layouts.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# flip OFFSET COUNT FILE: complements COUNT bytes of FILE from OFFSET on, so each one differs.
flip() {
  local offset=$1 count=$2 file=$3 byte bytes=""
  for byte in $(od -An -tu1 -j "$offset" -N "$count" "$file"); do
    bytes+=$(printf '\\0%03o' $((255 - byte)))
  done
  printf '%b' "$bytes" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

head -c 183936 /dev/urandom >random.xfd
head -c 300 /dev/urandom >small.bin
e2e_run 0 "$varnok" --drive A=disk.atr restore random.xfd --format
e2e_expect_file out $'sectors 720\nerrors 0'

# 1. A write-protected disk: by its permission bits (.atr and raw:) and by the .atr header's
# flag. Each command names the first sector or track refused, once, and stops; nothing changes.
protect_1="varnok: track 0 sector 1 (Atari sector 1): write failed, BIOS status 03h write protected"
protect_19="varnok: track 1 sector 1 (Atari sector 19): write failed, BIOS status 03h write protected"
track_0="varnok: track 0: format failed, BIOS status 03h write protected"
cp disk.atr bits.atr
chmod a-w bits.atr
cp disk.atr flag.atr
printf '\001' | dd of=flag.atr bs=1 seek=15 conv=notrunc status=none
e2e_run 0 "$varnok" --drive A=raw:bits.img restore random.xfd --format
chmod a-w bits.img
for drive in bits.atr flag.atr raw:bits.img; do
  file=${drive#raw:}
  before=$(md5sum <"$file")
  e2e_run 1 "$varnok" --drive "A=$drive" write small.bin
  e2e_expect_file err "$protect_19"
  [[ $(tail -n 1 out) == "errors 1" ]] || e2e_fail "write on $drive: $(cat out)"
  e2e_run 1 "$varnok" --drive "A=$drive" restore random.xfd
  e2e_expect_file err "$protect_1"
  e2e_expect_file out $'sectors 0\nerrors 1'
  e2e_run 1 "$varnok" --drive "A=$drive" format
  e2e_expect_file err "$track_0"
  e2e_expect_file out "errors 1"
  e2e_run 1 "$varnok" --drive "A=$drive" restore random.xfd --format
  e2e_expect_file err "$track_0
varnok: the disk could not be formatted; no sector of the image was written"
  e2e_run 1 "$varnok" --drive "A=$drive" sparta
  e2e_expect_file err "$protect_1"
  e2e_expect_file out $'sectors 0\nerrors 1'
  [[ $(md5sum <"$file") == "$before" ]] || e2e_fail "the write-protected $drive changed"
done
# On a disk that takes them, sectors counts every sector written.
e2e_run 0 "$varnok" --drive A=disk.atr sparta
e2e_expect_file out $'sectors 108\nerrors 0'
e2e_run 0 "$varnok" --drive A=disk.atr mydos
e2e_expect_file out $'sectors 144\nerrors 0'

# 2. A raw: image must be every sector of one density (SD, ED, DD, DSDD), or not exist yet; a
# format makes any of them a DD one.
head -c 737280 /dev/zero | tr '\0' '\345' >pc720.img  # a PC 720K image
for size in 737280 368641 184319 184321 92159 4608 0; do
  head -c "$size" pc720.img >wrong.img
  before=$(md5sum <wrong.img)
  for command in verify "write small.bin"; do
    # shellcheck disable=SC2086 # the command's words
    e2e_run 2 "$varnok" --drive A=raw:wrong.img $command
    e2e_expect_file err "varnok: wrong.img: $size bytes; a raw image has exactly 92160 (sd), 133120 (ed), 184320 (dd) or 368640 (dsdd) bytes"
    e2e_expect_file out ""
  done
  [[ $(md5sum <wrong.img) == "$before" ]] || e2e_fail "a refused raw image of $size bytes changed"
done
e2e_run 0 "$varnok" --drive A=raw:new.img format
[[ $(stat -c %s new.img) == 184320 ]] || e2e_fail "a formatted raw image holds $(stat -c %s new.img) bytes"
e2e_run 0 "$varnok" --drive A=raw:new.img verify
for size in 92160 133120 368640; do
  head -c "$size" pc720.img >other.img
  e2e_run 0 "$varnok" --drive A=raw:other.img format
  [[ $(stat -c %s other.img) == 184320 ]] || e2e_fail "a $size-byte raw image formatted holds $(stat -c %s other.img) bytes"
  e2e_run 0 "$varnok" --drive A=raw:other.img verify
done

# 3. Messages. A drive's own image as the output of image or read, under any name.
cp disk.atr own.atr
cp random.xfd other.xfd
ln -s other.xfd link.xfd
e2e_run 0 "$varnok" --drive A=own.atr write small.bin
own_before=$(md5sum <own.atr)
other_before=$(md5sum <other.xfd)
for output in ./own.atr link.xfd; do
  letter=A
  [[ $output == link.xfd ]] && letter=B
  for command in image read; do
    e2e_run 1 "$varnok" --drive A=own.atr --drive B=other.xfd --use A "$command" "$output"
    e2e_expect_file err "varnok: $output is the image of drive $letter: itself; nothing written"
  done
done
[[ $(md5sum <own.atr) == "$own_before" && $(md5sum <other.xfd) == "$other_before" ]] ||
  e2e_fail "a drive's own image was written"
# A data file found nowhere names where it was looked for; mydos writes nothing without both.
mkdir -p alone/bin nodata
cp "$varnok" alone/bin/varnok
head -c 27648 /dev/urandom >nodata/md1x.dat
(
  cd nodata
  for command in sparta mydos; do
    e2e_run 1 "$dir/alone/bin/varnok" --drive A=../own.atr "$command"
    name=sp.dat
    [[ $command == mydos ]] && name=md2x.dat
    grep -qxE "varnok: $name not found; looked in the current directory, then $dir/alone/bin/data, then [^ ]+ \(any case\)" err ||
      e2e_fail "$command: $(cat err)"
    e2e_expect_file out $'sectors 0\nerrors 0'
  done
)
[[ $(md5sum <own.atr) == "$own_before" ]] || e2e_fail "a refused sparta or mydos wrote the disk"
# A usage error: its message, one usage line and where the help is; never the whole help.
try="Try 'varnok --help' for more information."
e2e_run 2 "$varnok" verify 40
e2e_expect_file err "varnok verify: TRACK must be a number from 0 to 39, not '40'
usage: varnok [options] verify [TRACK]
$try"
e2e_run 2 "$varnok" compare
e2e_expect_file err "varnok compare: missing IMAGE
usage: varnok [options] compare IMAGE
$try"
e2e_run 2 "$varnok" --drive A=x.atr,9k write small.bin
e2e_expect_file err "varnok: unknown drive kind '9k' (360k, 1.2m, 720k, 1.44m)
usage: varnok [options] write FILE [--force]
$try"
e2e_run 2 "$varnok" frobnicate
e2e_expect_file err "varnok: unknown command 'frobnicate'
usage: varnok [--drive LETTER=PATH[,KIND]]... [--help] [--version]
       varnok [--drive LETTER=PATH[,KIND]]... [--use LETTER] [--quiet|--verbose] COMMAND ARGS...
$try"

# 4. compare: listed, with its own help.
"$varnok" --help | grep -q "^  compare IMAGE " || e2e_fail "varnok --help does not list compare"
e2e_run 0 "$varnok" compare --help
grep -q "^Results: sectors N (read and compared), differ N, errors N" out || e2e_fail "$(cat out)"
# The disk restore made equals its image, and the image command's .atr of it, in .atr, .xfd and
# slotted .xfd layouts and through LibDsk; the disk and the image are only read.
e2e_run 0 "$varnok" --drive A=disk.atr restore random.xfd
e2e_run 0 "$varnok" --drive A=disk.atr image made.atr
for n in 0 1 2; do
  head -c $((128 * (n + 1))) random.xfd | tail -c 128
  head -c 128 /dev/urandom  # the second half of a slot is no part of the sector
done >slotted.xfd
tail -c +385 random.xfd >>slotted.xfd
e2e_run 0 "$varnok" --drive A=raw:disk.img restore random.xfd --format
disk_before=$(md5sum <disk.atr)
for pair in disk.atr:random.xfd disk.atr:made.atr disk.atr:slotted.xfd raw:disk.img:made.atr; do
  drive=${pair%:*}
  image=${pair##*:}
  image_before=$(md5sum <"$image")
  e2e_run 0 "$varnok" --drive "A=$drive" compare "$image"
  e2e_expect_file out $'sectors 720\ndiffer 0\nerrors 0'
  e2e_expect_file err ""
  [[ $(md5sum <"$image") == "$image_before" ]] || e2e_fail "compare changed $image"
done
[[ $(md5sum <disk.atr) == "$disk_before" ]] || e2e_fail "compare changed the disk"
# Two changed sectors: each named with how many bytes differ and the first; exit 1.
cp random.xfd changed.xfd
flip 127 1 changed.xfd                       # the last byte of boot sector 1
flip $((384 + (93 - 4) * 256 + 17)) 3 changed.xfd  # bytes 17-19 of sector 93
e2e_run 1 "$varnok" --drive A=disk.atr compare changed.xfd
e2e_expect_file out $'sectors 720\ndiffer 2\nerrors 0'
e2e_expect_file err "varnok: track 0 sector 1 (Atari sector 1): differs from the image in 1 of 128 bytes, the first at byte 127
varnok: track 5 sector 3 (Atari sector 93): differs from the image in 3 of 256 bytes, the first at byte 17"
# Sectors that cannot be read are errors, each named; an unformatted disk (an ImageDisk image
# without a track) has nothing else.
printf 'IMD 1.18: 01/01/2027 00:00:00\r\nno tracks\x1a' >unformatted.imd
e2e_run 1 "$varnok" --drive A=unformatted.imd --quiet compare random.xfd
e2e_expect_file out $'sectors 0\ndiffer 0\nerrors 720'
[[ $(grep -c ": read failed, BIOS status 04h" err) == 720 && $(wc -l <err) == 720 ]] ||
  e2e_fail "an unformatted disk: $(head -n 3 err)"
# An image of a size no disk has is refused before a sector is read.
head -c 92161 /dev/urandom >single.xfd
e2e_run 1 "$varnok" --drive A=disk.atr compare single.xfd
grep -qx "varnok: single.xfd: 92161 bytes; .*; nothing compared" err || e2e_fail "$(cat err)"
e2e_expect_file out ""
echo "command results: all passed"
