#!/usr/bin/env bash
# One pass per Atari geometry through the real program, on the disks the DOSes themselves wrote
# (testing/fixtures): MyDOS on single, enhanced (as an .xfd), double, double-sided density and a
# 16384-sector hard-disk volume, BW-DOS/SpartaDOS on single, enhanced, double density and the
# hard-disk volume, Atari DOS 2.0S (single) and 2.5 (enhanced) as a peer wrote them. On each:
# info and dir name the DOS and the density; the DOS's files come back byte for byte; put, get,
# mkdir and del leave a sound volume with its free count as before; a file that does not fit is
# refused (and on the DOS 2 layouts of floppies one that just fits fills the volume); image
# writes the disk's own geometry; restore and compare take an image of that geometry and refuse
# another; the double-density commands refuse the disk; format makes it a double-density one.
# Then the file commands on LibDsk images of other densities: an .imd of FM tracks, a raw: image.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fixtures=$VARNOK_SOURCE_DIR/testing/fixtures

# expect_status WANT ARGS...: runs varnok ARGS with stdout to out, stderr to err.
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
# The value of result line NAME in out.
value() { sed -n "s/^$1 //p" out; }
sound() {
  expect_status 0 --drive A="$1" check
  e2e_expect_line out "leaked 0"
  e2e_expect_line out "problems 0"
}
# refused DRIVE STATUS STDERR ARGS...: varnok ARGS on drive A: DRIVE (an image file, or raw:FILE)
# ends with STATUS, says exactly STDERR, prints no result line and leaves the image
# byte-identical.
refused() {
  local drive=$1 status=$2 message=$3 before
  shift 3
  before=$(md5sum <"${drive#raw:}")
  expect_status "$status" --drive A="$drive" "$@"
  e2e_expect_file err "$message"
  e2e_expect_file out ""
  [[ $(md5sum <"${drive#raw:}") == "$before" ]] || e2e_fail "varnok $* changed ${drive#raw:}"
}

# rule NAME SIZE: the bytes of the fixture file NAME, byte i = (i*7 + length of NAME) & 0xFF,
# into the file ./rule.
rule() {
  local i byte block=""
  for ((i = 0; i < 256; i++)); do
    printf -v byte '\\0%03o' $(((i * 7 + ${#1}) & 255))
    block+=$byte
  done
  : >rule.whole
  for ((i = 0; i < ($2 + 255) / 256; i++)); do printf '%b' "$block" >>rule.whole; done
  head -c "$2" rule.whole >rule
}

# sectors_for FS SECTOR-BYTES BYTES: the sectors a file of BYTES takes: on the DOS 2 layouts 3
# bytes of each sector are the link, on SpartaDOS sector maps of (SECTOR-BYTES - 4) / 2 entries
# come beside the data.
sectors_for() {
  local data
  if [[ $1 == mydos || $1 == dos2* ]]; then
    echo $((($3 + $2 - 4) / ($2 - 3)))
  else
    data=$((($3 + $2 - 1) / $2))
    echo $((data + (data + ($2 - 4) / 2 - 1) / (($2 - 4) / 2)))
  fi
}
# The word "a" or "an" before a density's word, as the messages say it.
article() { if [[ $1 == dsdd ]]; then echo a; else echo an; fi; }

# fixture, the drive's file (.atr as the DOS left it, .xfd its data part), the file system's
# word, the density and geometry, the free count, files of the fixture rule. The free count is
# the one the DOS printed, less the volume's last sector where the SpartaDOS bitmap has it free
# (bwdos-sparta, bwdos-hd16k): BW-DOS's DIR counts it, but BW-DOS never allocates it, and neither
# does varnok. On DOS 2.5 it is the VTOC's and the VTOC2's (MyDOS shows 0).
rows=(
  "mydos-sd            mydos-sd.atr    mydos  sd   720x128   146   SUB/B129.DAT BIG.DAT"
  "mydos-ed            mydos-ed.xfd    mydos  ed   1040x128  214   SUB/MAP63.DAT MAP126.DAT"
  "mydos-mydos         mydos-dd.atr    mydos  dd   720x256   110   SUB/B257.DAT MAP127.DAT"
  "mydos-dsdd          mydos-dsdd.atr  mydos  dsdd 1440x256  606   SUB/MAP126.DAT MAP127.DAT"
  "mydos-hd16k         mydos-hd.atr    mydos  hd   16384x256 14321 SUB/MAP127.DAT BIG.DAT"
  "bwdos-sd            bwdos-sd.atr    bwdos  sd   720x128   94    SUB/BIG.DAT MAP63.DAT"
  "bwdos-ed            bwdos-ed.atr    bwdos  ed   1040x128  223   SUB/MAP126.DAT MAP63.DAT"
  "bwdos-sparta        sparta-dd.atr   sparta dd   720x256   118   SUB/B257.DAT MAP127.DAT"
  "bwdos-hd16k         sparta-hd.atr   sparta hd   16384x256 14335 MAP127.DAT B257.DAT"
  "peer-jhallen-dos20s dos20s-sd.atr   dos2   sd   720x128   155   BIG.DAT MAP63.DAT"
  "peer-jhallen-dos25  dos25-ed.atr    dos25  ed   1040x128  201   MAP126.DAT BIG.DAT"
)
# What the DOSes without subdirectories are called in the refusal of mkdir.
declare -A dos_name=([dos2]="Atari DOS 2.0S" [dos25]="Atari DOS 2.5")
# The tails of the double-density commands' refusals of another density.
declare -A dd_only=(
  [write]="write works on double-density disks only (format makes one)"
  [read]="read takes the data disks write makes, which are double density"
  [verify]="verify reads double-density disks only (compare checks a disk of any density against\
 its image)"
  [sparta]="sparta works on double-density disks only (format makes one)"
  [mydos]="mydos works on double-density disks only (format makes one)"
)
declare -A dd_args=(
  [write]="write small.bin" [read]="read read.bin" [verify]=verify [sparta]=sparta [mydos]=mydos
)
head -c 300 /dev/urandom >small.bin
zcat "$fixtures/mydos-sd.atr.gz" >other-sd.atr
zcat "$fixtures/mydos-mydos.atr.gz" >other-dd.atr
declare -A restored=()

for row in "${rows[@]}"; do
  read -r fixture drive fs density size free files <<<"$row"
  geometry="$density $size"
  sectors=${size%x*}
  sector_bytes=${size#*x}
  zcat "$fixtures/$fixture.atr.gz" >original.atr
  if [[ $drive == *.xfd ]]; then tail -c +17 original.atr >"$drive"; else cp original.atr "$drive"; fi
  cp "$drive" as-written

  # 1. info and dir name the DOS and the density; each file comes back by the rule; sound.
  expect_status 0 --drive A="$drive" info
  # Boot sectors that boot nothing: MyDOS's Initialize without DOS.SYS, and varnok's own blank
  # volume BW-DOS wrote bwdos-sparta on; the others hold boot code varnok does not know.
  boots=other
  [[ $fs == mydos || $fixture == bwdos-sparta ]] && boots=none
  e2e_expect_file out "info $fs free $free
filesystem $fs
boot $boots
density $geometry"
  for path in $files; do
    parent=/${path%/*}
    [[ $path == */* ]] || parent=/
    expect_status 0 --drive A="$drive" dir "$parent"
    [[ $(head -n 2 out) == "filesystem $fs"$'\n'"density $geometry" ]] ||
      e2e_fail "$drive: dir: $(cat out)"
    e2e_expect_line out "directory $parent"
    [[ $(tail -n 1 out) == "free $free" ]] ||
      e2e_fail "$drive: dir $parent ends with $(tail -n 1 out)"
    bytes=$(awk -v name="${path##*/}" '$1 == "file" && $2 == name { print $3 }' out)
    [[ -n $bytes ]] || e2e_fail "$drive: dir $parent lists no ${path##*/}: $(cat out)"
    expect_status 0 --drive A="$drive" get "$path" got.bin
    e2e_expect_line out "bytes $bytes"
    rule "${path##*/}" "$bytes"
    cmp rule got.bin || e2e_fail "$drive: $path is not the bytes the DOS was given"
  done
  sound "$drive"

  # 2. image writes the disk's own geometry: the .atr the DOS left, byte for byte; headerless, the
  #    data part, where the size tells the geometry, and for a hard-disk volume nothing at all.
  expect_status 0 --drive A="$drive" image copy.atr
  cmp copy.atr original.atr || e2e_fail "$drive: image copy.atr is not the fixture"
  if [[ $density == hd ]]; then
    refused "$drive" 1 "varnok: A: holds an hd $size disk, and an image without the ATR header\
 tells only sd, ed, dd and dsdd disks by its size: name the image .atr; copy.xfd was not made" \
      image copy.xfd
    [[ ! -e copy.xfd ]] || e2e_fail "$drive: a refused image made copy.xfd"
  else
    expect_status 0 --drive A="$drive" image copy.xfd
    e2e_expect_file out "bytes $(($(stat -c %s original.atr) - 16))
errors 0"
    cmp copy.xfd <(tail -c +17 original.atr) ||
      e2e_fail "$drive: image copy.xfd is not the fixture's data"
    rm copy.xfd
  fi

  # 3. put, get, mkdir, del: the volume sound and its free count back after.
  head -c $((2 * sector_bytes + 5)) /dev/urandom >trip.bin
  expect_status 0 --drive A="$drive" put trip.bin
  e2e_expect_line out "bytes $((2 * sector_bytes + 5))"
  (($(value free) == free - $(value sectors))) || e2e_fail "$drive: put: $(cat out)"
  expect_status 0 --drive A="$drive" get TRIP.BIN back.bin
  cmp trip.bin back.bin || e2e_fail "$drive: TRIP.BIN comes back different"
  if [[ -n ${dos_name[$fs]:-} ]]; then
    refused "$drive" 1 "varnok: ${dos_name[$fs]} has no subdirectories" mkdir NEW
  else
    expect_status 0 --drive A="$drive" mkdir NEW
    expect_status 0 --drive A="$drive" put trip.bin NEW/
    expect_status 0 --drive A="$drive" dir NEW
    grep -qE "^file TRIP.BIN +$((2 * sector_bytes + 5)) " out ||
      e2e_fail "$drive: dir NEW: $(cat out)"
    expect_status 0 --drive A="$drive" get NEW/TRIP.BIN back.bin
    cmp trip.bin back.bin || e2e_fail "$drive: NEW/TRIP.BIN comes back different"
    refused "$drive" 1 "varnok: /NEW holds 1 entry; delete it first" del NEW
    expect_status 0 --drive A="$drive" del NEW/TRIP.BIN
    expect_status 0 --drive A="$drive" del NEW
  fi
  expect_status 0 --drive A="$drive" del TRIP.BIN
  e2e_expect_line out "free $free"
  sound "$drive"

  # 4. A file one byte too big for the free sectors is refused; on the DOS 2 layouts one that
  #    fills them exactly fits, the DOS 2.5 VTOC2's sectors too.
  nofit=$((free * sector_bytes + 1))
  head -c $nofit /dev/zero >nofit.bin
  refused "$drive" 1 "varnok: /NOFIT.BIN ($nofit bytes) needs\
 $(sectors_for "$fs" "$sector_bytes" "$nofit") sectors, and the disk has $free free" put nofit.bin
  if [[ $fs == mydos || $fs == dos2* ]] && [[ $density != hd ]]; then
    head -c $((free * (sector_bytes - 3))) /dev/urandom >fits.bin
    expect_status 0 --drive A="$drive" put fits.bin
    e2e_expect_line out "free 0"
    expect_status 0 --drive A="$drive" get FITS.BIN back.bin
    cmp fits.bin back.bin ||
      e2e_fail "$drive: the file that fills the volume comes back different"
    sound "$drive"
  fi

  # 5. compare finds a changed disk, restore of the same geometry gives the image back, compare
  #    then finds every sector equal; an image of another geometry is refused, both named.
  expect_status 0 --drive A="$drive" del "${files%% *}"
  expect_status 1 --drive A="$drive" compare original.atr
  [[ $(value sectors) == "$sectors" && $(value differ) -gt 0 ]] ||
    e2e_fail "$drive: compare: $(cat out)"
  # Once per geometry: restore writes every sector, which takes seconds on a hard-disk volume.
  if [[ -z ${restored[$geometry]:-} ]]; then
    restored[$geometry]=1
    expect_status 0 --drive A="$drive" restore original.atr
    e2e_expect_file out "sectors $sectors
errors 0"
    cmp "$drive" as-written || e2e_fail "$drive: restore did not give the fixture back"
    expect_status 0 --drive A="$drive" compare original.atr
    e2e_expect_file out "sectors $sectors
differ 0
errors 0"
  fi
  other=other-dd.atr other_geometry="dd 720x256"
  [[ $density == dd ]] && other=other-sd.atr other_geometry="sd 720x128"
  named="varnok: $other is $other_geometry; the disk in A: is $geometry"
  refused "$drive" 1 "$named; nothing written" restore "$other"
  refused "$drive" 1 "$named; nothing compared" compare "$other"

  [[ $density == dd ]] && continue
  # 6. The double-density commands refuse the disk, naming its geometry; format makes it a
  #    double-density disk, of the standard size.
  for command in write read verify sparta mydos; do
    # shellcheck disable=SC2086 # the command's words
    refused "$drive" 1 "varnok: A: holds $(article "$density") $geometry disk; ${dd_only[$command]}" \
      ${dd_args[$command]}
  done
  [[ ! -e read.bin ]] || e2e_fail "$drive: a refused read made read.bin"
  expect_status 0 --drive A="$drive" format
  e2e_expect_file out "errors 0"
  expect_status 0 --drive A="$drive" info
  e2e_expect_file out "info blank
density dd 720x256"
  want=183952
  [[ $drive == *.xfd ]] && want=183936
  [[ $(stat -c %s "$drive") == "$want" ]] ||
    e2e_fail "$drive: formatted, it holds $(stat -c %s "$drive") bytes"
done

# 7. LibDsk images of other densities than double: an .imd of 40 FM tracks of 18 sectors of
#    128 bytes, as a PC controller reads an 810's disk (each sector one fill byte, FFh: 00h to
#    the Atari), and a raw: image of an enhanced-density disk. restore gives each a DOS volume
#    of its geometry; the file commands work on it as on an image file.
{
  printf 'IMD 1.18: 01/01/2000 00:00:00\r\n\x1a'
  for ((track = 0; track < 40; track++)); do
    # FM at 250 kbit/s, the cylinder, head 0, 18 sectors of 128 bytes, their IDs 1-18
    printf '%b' "\\x02\\x$(printf %02x $track)\\x00\\x12\\x00"
    for ((sector = 1; sector <= 18; sector++)); do printf '%b' "\\x$(printf %02x $sector)"; done
    for ((sector = 1; sector <= 18; sector++)); do printf '\x02\xff'; done  # compressed: all FFh
  done
} >sd.imd
head -c 133120 /dev/zero >ed.img
for row in "sd.imd peer-jhallen-dos20s dos2 sd 720x128 BIG.DAT" \
  "raw:ed.img bwdos-ed bwdos ed 1040x128 MAP63.DAT"; do
  read -r drive fixture fs density size file <<<"$row"
  expect_status 0 --drive A="$drive" info
  e2e_expect_file out "info blank
density $density $size"
  head -c 5000 /dev/urandom >trip.bin
  refused "$drive" 1 "varnok: no Atari DOS, MyDOS or SpartaDOS volume on the disk (sector 1\
 has no SpartaDOS signature and sector 360 holds no VTOC)" put trip.bin
  zcat "$fixtures/$fixture.atr.gz" >original.atr
  expect_status 0 --drive A="$drive" restore original.atr
  expect_status 0 --drive A="$drive" compare original.atr
  e2e_expect_file out "sectors ${size%x*}
differ 0
errors 0"
  expect_status 0 --drive A="$drive" info
  free=$(sed -n "s/^info $fs free //p" out)
  e2e_expect_line out "density $density $size"
  [[ -n $free ]] || e2e_fail "$drive: info after the restore: $(cat out)"
  expect_status 0 --drive A="$drive" get "$file" got.bin
  rule "$file" "$(value bytes)"
  cmp rule got.bin || e2e_fail "$drive: $file is not the bytes the DOS was given"
  expect_status 0 --drive A="$drive" put trip.bin
  expect_status 0 --drive A="$drive" get TRIP.BIN back.bin
  cmp trip.bin back.bin || e2e_fail "$drive: TRIP.BIN comes back different"
  expect_status 0 --drive A="$drive" del TRIP.BIN
  e2e_expect_line out "free $free"
  sound "$drive"
done
[[ $(stat -c %s ed.img) == 133120 ]] || e2e_fail "the raw ed image holds $(stat -c %s ed.img) bytes"
echo "dos geometries: all passed"
