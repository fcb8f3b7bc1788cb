#!/usr/bin/env bash
# The commands on the files of a DOS volume (info, dir, put, get, del, mkdir, check), run with no
# terminal on .atr images of both file systems as varnok ships them: round trips, subdirectories,
# replace and delete, text mode, standard output; the refusals (bad or taken name, too big, no
# DOS volume, write-protected, unsound), each leaving the image byte-identical; the disks the
# DOSes themselves wrote (testing/fixtures); info on every kind of disk; and the same commands
# once on a LibDsk image and on a raw: image.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fixtures=$VARNOK_SOURCE_DIR/testing/fixtures

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# expect_status WANT ARGS...: runs varnok ARGS with stdout to out, stderr to err.
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
expect_line() { e2e_expect_line "$@"; }
expect_out() { [[ $(cat out) == "$1" ]] || fail "stdout differs (< expected, > got):
$(diff <(echo "$1") out)"; }
# The value of result line NAME in out.
value() { sed -n "s/^$1 //p" out; }
# refused IMAGE WANT_STDERR_PATTERN ARGS...: the command fails with status 1, says why, and leaves
# IMAGE byte-identical.
refused() {
  local image=$1 pattern=$2 before
  shift 2
  before=$(md5sum <"$image")
  expect_status 1 --drive A="$image" "$@"
  grep -qE -- "$pattern" err || fail "varnok $*: stderr does not match '$pattern': $(cat err)"
  [[ $(md5sum <"$image") == "$before" ]] || fail "varnok $* changed $image"
}
sound() {
  expect_status 0 --drive A="$1" check
  expect_line out "problems 0"
}

# 1. --help lists the commands; each has its own.
"$varnok" --help >help.txt
for command in info dir put get del mkdir check; do
  grep -q "^  $command" help.txt || fail "varnok --help does not list $command"
  expect_status 0 "$command" --help
  grep -q "^usage: varnok \[options\] $command" out || fail "$command --help: $(cat out)"
  grep -q "^Results: " out || fail "$command --help names no result lines: $(cat out)"
done
expect_status 2 put
expect_status 2 dir A B
expect_status 2 del X --replace
expect_line err "varnok del: unknown option '--replace'"
expect_status 2 get X --replace

# The two volumes as the shipped data files make them: ATXFER.COM and nothing else.
expect_status 0 --drive A=formatted.atr format
for fs in mydos sparta; do
  cp formatted.atr "$fs.atr"
  expect_status 0 --drive A="$fs.atr" "$fs"
  sound "$fs.atr"
  expect_line out "filesystem $fs"
done

# 2. Round trips on each: sizes at the sector and map boundaries, put then get, check
# sound after; the free count goes down by the sectors each file takes.
sizes=(0 1 252 253 254 255 256 257 506 507 32256 32257)
head -c 102400 /dev/urandom >f102400.bin  # 100 kB, for sections 6 and 12
for fs in mydos sparta; do
  cp "$fs.atr" trip.atr
  expect_status 0 --drive A=trip.atr info
  free=$(sed -n "s/^info $fs free //p" out)
  [[ -n $free ]] || fail "info of the $fs volume: $(cat out)"
  for size in "${sizes[@]}"; do
    head -c "$size" /dev/urandom >"f$size.bin"
    expect_status 0 --drive A=trip.atr put "f$size.bin"
    expect_line out "bytes $size"
    sectors=$(value sectors)
    # A SpartaDOS directory may take one sector more as it grows.
    left=$(value free)
    ((left <= free - sectors && left >= free - sectors - 1)) ||
      fail "$fs: free $left after a put of $sectors sectors to a volume with $free free"
    free=$left
  done
  expect_status 0 --drive A=trip.atr dir
  mv out dir.out
  for size in "${sizes[@]}"; do
    grep -qE "^file F$size\.BIN +$size +[0-9]+ -$" dir.out ||
      fail "$fs: dir has no F$size.BIN: $(cat dir.out)"
    expect_status 0 --drive A=trip.atr get "F$size.BIN" "back$size.bin"
    expect_line out "bytes $size"
    cmp "f$size.bin" "back$size.bin" || fail "$fs: F$size.BIN comes back different"
  done
  sound trip.atr
done

# 3. Names: the PC name in upper case by default, names at the edge of the rules, and the
# rule a bad name breaks. The volume is as before after each refusal.
head -c 700 /dev/urandom >small.bin
for fs in mydos sparta; do
  cp "$fs.atr" names.atr
  expect_status 0 --drive A=names.atr put small.bin ABCDEFGH.XYZ
  expect_status 0 --drive A=names.atr put small.bin z9
  expect_status 0 --drive A=names.atr put small.bin a.b
  expect_status 0 --drive A=names.atr dir
  for name in ABCDEFGH.XYZ Z9 A.B; do grep -q "^file $name " out || fail "$fs: no $name: $(cat out)"; done
  refused names.atr "ABCDEFGHI" put small.bin ABCDEFGHI
  # A digit first: BW-DOS takes it, MyDOS does not; '_' both.
  if [[ $fs == sparta ]]; then
    expect_status 0 --drive A=names.atr put small.bin 1ABC
  else
    refused names.atr "1ABC.*starts with a letter" put small.bin 1ABC
  fi
  expect_status 0 --drive A=names.atr put small.bin A_B
  refused names.atr "A.ABCD" put small.bin A.ABCD
  refused names.atr "A-B.*'-' cannot be in a name" put small.bin A-B
  cp small.bin my-file.txt
  refused names.atr "MY-FILE.TXT.*give ATARI-PATH" put my-file.txt
  sound names.atr
done

# 4. A taken name is refused without --replace; --replace puts the new bytes in its place and
# frees the old ones.
head -c 5000 /dev/urandom >new.bin
for fs in mydos sparta; do
  cp "$fs.atr" replace.atr
  expect_status 0 --drive A=replace.atr info
  start=$(sed -n "s/^info $fs free //p" out)
  expect_status 0 --drive A=replace.atr put small.bin FILE.BIN
  refused replace.atr "FILE.BIN" put new.bin FILE.BIN
  expect_status 0 --drive A=replace.atr put new.bin FILE.BIN --replace
  expect_status 0 --drive A=replace.atr get FILE.BIN got.bin
  cmp new.bin got.bin || fail "$fs: the replaced file is not the new one"
  expect_status 0 --drive A=replace.atr dir
  [[ $(grep -c "^file FILE.BIN " out) == 1 ]] || fail "$fs: FILE.BIN twice after replace: $(cat out)"
  # The old file's sectors were freed by the replace, the new one's by the delete.
  expect_status 0 --drive A=replace.atr del FILE.BIN
  expect_line out "free $start"
  sound replace.atr
done
# A replace needs room for the old file and the new one at once.
cp mydos.atr replace.atr
expect_status 0 --drive A=replace.atr put f102400.bin BIG.BIN
refused replace.atr "room|free" put f102400.bin BIG.BIN --replace

# 5. Subdirectories: mkdir, a file in it, a directory in that, dir of each, get, del; the
# directory sectors come back as the DOS made them.
for fs in mydos sparta; do
  cp "$fs.atr" sub.atr
  expect_status 0 --drive A=sub.atr mkdir SUB
  expect_status 0 --drive A=sub.atr put small.bin SUB/
  expect_status 0 --drive A=sub.atr put new.bin sub
  expect_status 0 --drive A=sub.atr mkdir sub/deep
  expect_status 0 --drive A=sub.atr put small.bin SUB/DEEP/ONE.BIN
  expect_status 0 --drive A=sub.atr dir SUB
  expect_line out "directory /SUB"
  grep -qE "^file SMALL.BIN +700 " out || fail "$fs: no SUB/SMALL.BIN: $(cat out)"
  grep -qE "^file NEW.BIN +5000 " out || fail "$fs: no SUB/NEW.BIN: $(cat out)"
  grep -qE "^dir  DEEP +- " out || fail "$fs: no SUB/DEEP: $(cat out)"
  expect_status 0 --drive A=sub.atr dir /sub/deep
  expect_line out "directory /SUB/DEEP"
  expect_status 0 --drive A=sub.atr get SUB/DEEP/ONE.BIN one.bin
  cmp small.bin one.bin || fail "$fs: SUB/DEEP/ONE.BIN differs"
  refused sub.atr "SUB" mkdir SUB
  refused sub.atr "DEEP" del SUB/DEEP
  expect_status 0 --drive A=sub.atr del SUB/DEEP/ONE.BIN
  expect_status 0 --drive A=sub.atr del SUB/DEEP
  expect_status 0 --drive A=sub.atr dir SUB
  grep -q "DEEP" out && fail "$fs: DEEP still listed after del: $(cat out)"
  refused sub.atr "NOPE" get SUB/NOPE.BIN x.bin
  [[ ! -e x.bin ]] || fail "$fs: a get of a missing file made the PC file"
  sound sub.atr
done

# 6. Delete, then put again: the space comes back and is used again.
for fs in mydos sparta; do
  cp "$fs.atr" reuse.atr
  expect_status 0 --drive A=reuse.atr info
  start=$(sed -n "s/^info $fs free //p" out)
  expect_status 0 --drive A=reuse.atr put f102400.bin BIG.BIN
  expect_status 0 --drive A=reuse.atr del BIG.BIN
  expect_line out "free $start"
  expect_status 0 --drive A=reuse.atr put f102400.bin BIG2.BIN
  expect_status 0 --drive A=reuse.atr get BIG2.BIN big2.bin
  cmp f102400.bin big2.bin || fail "$fs: BIG2.BIN differs"
  sound reuse.atr
done

# 7. The largest file that fits fills the volume; one byte more is refused, the disk unchanged.
cp mydos.atr full.atr
expect_status 0 --drive A=full.atr info
free=$(sed -n 's/^info mydos free //p' out)
head -c $((free * 253 + 1)) /dev/urandom >fill.bin
refused full.atr "room|free" put fill.bin
head -c $((free * 253)) fill.bin >fits.bin
expect_status 0 --drive A=full.atr put fits.bin
expect_line out "free 0"
expect_status 0 --drive A=full.atr get FITS.BIN fits-back.bin
cmp fits.bin fits-back.bin || fail "the file that fills the MyDOS volume differs"
sound full.atr
refused full.atr "room|free" put f0.bin
# A file of more bytes than any volume holds is refused before it is read.
head -c 200000 /dev/zero >huge.bin
refused mydos.atr "200000 bytes" put huge.bin

# 8. --text: LF and CR LF to 9Bh on the way in, back to LF on the way out; get - writes to
# standard output and the result lines go to standard error.
printf 'FIRST LINE\n\nTHIRD\r\nLAST' >text.txt
printf 'FIRST LINE\x9b\x9bTHIRD\x9bLAST' >text.atascii
printf 'FIRST LINE\n\nTHIRD\nLAST' >text.back
for fs in mydos sparta; do
  cp "$fs.atr" text.atr
  expect_status 0 --drive A=text.atr put text.txt --text
  expect_status 0 --drive A=text.atr get TEXT.TXT raw.bin
  cmp raw.bin text.atascii || fail "$fs: put --text did not store ATASCII ends of line"
  expect_status 0 --drive A=text.atr get TEXT.TXT - --text
  cmp out text.back || fail "$fs: get --text - did not give the text back"
  expect_line err "bytes 22"
  "$varnok" --drive A=text.atr get TEXT.TXT - 2>/dev/null | cmp - text.atascii ||
    fail "$fs: get - differs"
done

# 9. Refusals, each leaving the image byte-identical: no DOS volume, write-protected, unsound.
refused formatted.atr "no .*volume" put small.bin
refused formatted.atr "no .*volume" dir
refused formatted.atr "no .*volume" check
for fs in mydos sparta; do
  cp "$fs.atr" protected.atr
  chmod a-w protected.atr
  for command in "put small.bin" "del ATXFER.COM" "mkdir SUB"; do
    # shellcheck disable=SC2086
    refused protected.atr "^varnok: the disk is write-protected" $command
    [[ $(wc -l <err) == 1 ]] || fail "$fs: $command on a write-protected disk: $(cat err)"
  done
  expect_status 0 --drive A=protected.atr get ATXFER.COM atxfer.com
  rm -f protected.atr
done
# get never writes into a drive's own image, under any name.
refused mydos.atr "^varnok: ./mydos.atr is the image of drive A: itself" get ATXFER.COM ./mydos.atr
# A sector ATXFER.COM holds marked free: MyDOS sector 4 in the VTOC (sector 360, bitmap from
# byte 10), SpartaDOS sector 7 (its map) in the bitmap (sector 4).
cp mydos.atr unsound-mydos.atr
printf '\x08' | dd of=unsound-mydos.atr bs=1 seek=$((16 + 384 + (360 - 4) * 256 + 10)) conv=notrunc status=none
cp sparta.atr unsound-sparta.atr
printf '\x01' | dd of=unsound-sparta.atr bs=1 seek=$((16 + 384)) conv=notrunc status=none
for fs in mydos sparta; do
  image=unsound-$fs.atr
  expect_status 1 --drive A="$image" check
  grep -qE "^problem file /ATXFER.COM: sector (4|7) is marked free" out ||
    fail "$fs: check names no problem: $(cat out)"
  [[ $(value problems) -ge 1 ]] || fail "$fs: check counts no problem: $(cat out)"
  refused "$image" "run check" put small.bin
  refused "$image" "run check" del ATXFER.COM
  refused "$image" "run check" mkdir SUB
done

# 10. The disks the DOSes wrote themselves: dir and check as they left them, every file whole.
while read -r name sha; do echo "$sha  $name" >>sums; done <<'EOF'
ATXFER.COM a5c04a2e781db5aa7cf7b735ff4487ddd2165670be96cc86dda5a504354de8ef
ONE.DAT ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879
EMPTY.DAT e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
B252.DAT 0e338d417781788b68defd9a0c5932c267878700719a7c037fae7e1767461740
B253.DAT 5894d06c4f355042ea30c3757fc0092ebf914c5b5f35f43ffb9bdab566492954
B256.DAT 52ea28f63adb1f7bdc1059f8a72a844422b5b13c6d647d8a41e8b86243fcddb6
B257.DAT c4035ded5207284c6b4efc40cb3bcaa464362e8d9279c20b781fe9f19f19bb14
MAP126.DAT 0d32db5569e18c2efb126043d60ddbd162b95dee02f4cd9d12616e0dfcff1b83
MAP127.DAT 5b860b164085008fee3c019ec76b8febf7a1d902117e979aa6e0050e995b7edc
BIG.DAT 9663197aef5f09006e305fc3642153ec4716d9b814dd83a9ff5f0fe03576fdd2
TEXT.TXT aa4cef0747dd0e5abd1cfa5c577e3e59ca836dcdd817e84d9fd85a20ad64fce9
EOF
# unpack NAME: the fixture NAME.atr.gz as NAME.atr, and a copy NAME.orig to compare with.
unpack() {
  gzip -dc "$fixtures/$1.atr.gz" >"$1.atr"
  cp "$1.atr" "$1.orig"
}
# expect_dir IMAGE PATH LISTING: dir PATH on IMAGE prints exactly LISTING.
expect_dir() {
  expect_status 0 --drive A="$1" dir "$2"
  expect_out "$3"
}
sha_of() { grep "  $1\$" sums | cut -d' ' -f1; }
# get_all IMAGE PATH...: each Atari file is got and compared with the sum of its name.
get_all() {
  local image=$1 path
  shift
  for path in "$@"; do
    rm -f got.bin
    expect_status 0 --drive A="$image" get "$path" got.bin
    [[ $(sha256sum <got.bin | cut -d' ' -f1) == $(sha_of "${path##*/}") ]] ||
      fail "$image: $path differs from the file the DOS copied"
  done
}
unpack mydos-mydos
expect_dir mydos-mydos.atr "/" "filesystem mydos
density dd 720x256
directory /
file ATXFER.COM    19345  77 -
file ONE.DAT           1   1 -
file B252.DAT        252   1 -
file B253.DAT        253   1 -
file B256.DAT        256   2 -
file B257.DAT        257   2 -
file TEXT.TXT        115   1 -
file MAP126.DAT    32256 128 -
file MAP127.DAT    32257 128 -
file BIG.DAT       60000 238 -
dir  SUB               -   8 -
free 110"
expect_dir mydos-mydos.atr "SUB" "filesystem mydos
density dd 720x256
directory /SUB
file B257.DAT        257   2 -
dir  DEEP              -   8 -
free 110"
expect_dir mydos-mydos.atr "SUB/DEEP" "filesystem mydos
density dd 720x256
directory /SUB/DEEP
file ONE.DAT           1   1 -
free 110"
get_all mydos-mydos.atr ATXFER.COM ONE.DAT B252.DAT B253.DAT B256.DAT B257.DAT TEXT.TXT MAP126.DAT \
  MAP127.DAT BIG.DAT SUB/B257.DAT SUB/DEEP/ONE.DAT
sound mydos-mydos.atr
expect_line out "leaked 0"
expect_status 0 --drive A=mydos-mydos.atr info
expect_out "info mydos free 110
filesystem mydos
boot none
density dd 720x256"

unpack bwdos-sparta
expect_dir bwdos-sparta.atr "/" "filesystem sparta
density dd 720x256
volume VARNOK
directory /
file ATXFER.COM    19345  77 -
file EMPTY.DAT         0   1 -
file ONE.DAT           1   2 -
file B252.DAT        252   2 -
file B253.DAT        253   2 -
file B256.DAT        256   2 -
file B257.DAT        257   3 -
file TEXT.TXT        115   2 -
file MAP126.DAT    32256 128 -
file MAP127.DAT    32257 129 -
file BIG.DAT       60000 237 -
dir  SUB               -   2 -
free 118"
expect_dir bwdos-sparta.atr "SUB" "filesystem sparta
density dd 720x256
volume VARNOK
directory /SUB
file B257.DAT        257   3 -
dir  DEEP              -   2 -
free 118"
get_all bwdos-sparta.atr ATXFER.COM EMPTY.DAT ONE.DAT B252.DAT B253.DAT B256.DAT B257.DAT TEXT.TXT \
  MAP126.DAT MAP127.DAT BIG.DAT SUB/B257.DAT SUB/DEEP/ONE.DAT
sound bwdos-sparta.atr

unpack bwdos-formatted
expect_dir bwdos-formatted.atr "/" "filesystem bwdos
density dd 720x256
volume BWFORMAT
directory /
file TEXT.TXT        115   2 -
file MAP127.DAT    32257 129 -
free 582"
get_all bwdos-formatted.atr TEXT.TXT MAP127.DAT
sound bwdos-formatted.atr
# Reading changed nothing.
for image in mydos-mydos bwdos-sparta bwdos-formatted; do
  cmp "$image.atr" "$image.orig" || fail "reading $image.atr changed it"
done
# And the DOSes' disks take varnok's changes: a put where the DOS deleted, a mkdir, a del.
for image in mydos-mydos bwdos-sparta bwdos-formatted; do
  expect_status 0 --drive A="$image.atr" put small.bin
  expect_status 0 --drive A="$image.atr" mkdir NEWDIR
  expect_status 0 --drive A="$image.atr" put new.bin NEWDIR/NEW.BIN
  expect_status 0 --drive A="$image.atr" del TEXT.TXT
  sound "$image.atr"
  get_all "$image.atr" MAP127.DAT
  expect_status 0 --drive A="$image.atr" get NEWDIR/NEW.BIN got.bin
  cmp new.bin got.bin || fail "$image: NEWDIR/NEW.BIN differs"
done

# 11. info on every kind of disk.
expect_status 0 --drive A=missing.atr info
expect_out "info unformatted"
[[ ! -e missing.atr ]] || fail "info made the missing image"
expect_status 0 --drive A=formatted.atr info
expect_out "info blank
density dd 720x256"
cp formatted.atr data.atr
expect_status 0 --drive A=data.atr write small.bin
crc=$(value crc16)
expect_status 0 --drive A=data.atr info
expect_out "info data bytes 700 crc16 $crc
density dd 720x256"
expect_status 0 --drive A=mydos.atr info
[[ $(cat out) =~ ^info\ mydos\ free\ [0-9]+$'\n'filesystem\ mydos$'\n'boot\ none$'\n'density\ dd\ 720x256$ ]] ||
  fail "info of the MyDOS volume: $(cat out)"
expect_status 0 --drive A=sparta.atr info
[[ $(cat out) =~ ^info\ sparta\ free\ [0-9]+$'\n'filesystem\ sparta$'\n'boot\ none$'\n'density\ dd\ 720x256$ ]] ||
  fail "info of the SpartaDOS volume: $(cat out)"
head -c 183936 /dev/urandom >noise.xfd
expect_status 0 --drive A=noise.xfd info
expect_out "info unknown
density dd 720x256"

# 12. The same commands on a LibDsk image and on a raw: image, each holding the MyDOS volume.
for drive in disk.imd raw:disk.img; do
  expect_status 0 --drive A="$drive" restore mydos.atr --format
  expect_status 0 --drive A="$drive" info
  [[ $(cat out) =~ ^info\ mydos\ free\ [0-9]+$'\n'filesystem\ mydos$'\n'boot\ none$'\n'density\ dd\ 720x256$ ]] ||
    fail "$drive: info: $(cat out)"
  expect_status 0 --drive A="$drive" put f102400.bin
  expect_status 0 --drive A="$drive" mkdir SUB
  expect_status 0 --drive A="$drive" put small.bin SUB/SMALL.BIN
  expect_status 0 --drive A="$drive" dir
  grep -qE "^file F102400.BIN +102400 " out || fail "$drive: dir: $(cat out)"
  expect_status 0 --drive A="$drive" get F102400.BIN got.bin
  cmp f102400.bin got.bin || fail "$drive: F102400.BIN differs"
  expect_status 0 --drive A="$drive" get SUB/SMALL.BIN got.bin
  cmp small.bin got.bin || fail "$drive: SUB/SMALL.BIN differs"
  expect_status 0 --drive A="$drive" del F102400.BIN
  expect_status 0 --drive A="$drive" check
  expect_line out "problems 0"
  expect_line out "leaked 0"
done
echo "dos files: all passed"
