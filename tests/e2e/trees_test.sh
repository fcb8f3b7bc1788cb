#!/usr/bin/env bash
# Whole trees through the real program: new IMAGE from a folder, put -r into a volume and get -r
# back out, on SpartaDOS and MyDOS, with names at the 8+3 edges; the refusals byte for byte, with
# the image as it was; and the line a stop in the middle of get -r leaves.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# refused EXPECTED-LINE COMMAND...: exit 1, nothing on standard output, exactly that line.
refused() {
  local expected=$1
  shift
  local status=0
  "$varnok" "$@" >out.txt 2>err.txt || status=$?
  ((status == 1)) || fail "$*: exit $status, not 1: $(cat err.txt)"
  [[ ! -s out.txt ]] || fail "$*: result lines of a refusal: $(cat out.txt)"
  [[ $(cat err.txt) == "$expected" ]] || fail "$*: said '$(cat err.txt)', not '$expected'"
}

# Names as the Atari keeps them (upper case), so that the trees compare as they are: 8+3, 1+1,
# no extension, an empty file, a folder of eight letters and one inside it.
mkdir -p T/EIGHTCHR/DEEP
head -c 1000 /dev/urandom >T/ABCDEFGH.XYZ
head -c 10 /dev/urandom >T/A.B
: >T/NOEXT
head -c 3000 /dev/urandom >T/EIGHTCHR/X_Y.Z12
head -c 513 /dev/urandom >T/EIGHTCHR/DEEP/Q

for fs in sparta mydos; do
  rm -rf out
  "$varnok" new --dos "$fs" "$fs.atr" T >new.out 2>new.err || fail "new --dos $fs: $(cat new.err)"
  grep -qx "density sd 720x128" new.out || fail "new --dos $fs: not the smallest geometry: $(cat new.out)"
  grep -qx "files 5" new.out && grep -qx "directories 3" new.out || fail "new --dos $fs: $(cat new.out)"
  "$varnok" --drive A="$fs.atr" check >check.out || fail "$fs: the new volume is not sound: $(cat check.out)"
  # get -r into a folder that is not there: it becomes the copy.
  "$varnok" --drive A="$fs.atr" get -r T out >/dev/null || fail "$fs: get -r failed"
  diff -r T out || fail "$fs: get -r gave another tree"
  # put -r into a volume that holds the tree: an existing ATARI-DIR receives it under its own
  # name; one that is not there becomes the copy.
  "$varnok" --drive A="$fs.atr" mkdir INTO >/dev/null
  "$varnok" --drive A="$fs.atr" put -r T INTO >/dev/null || fail "$fs: put -r into INTO failed"
  "$varnok" --drive A="$fs.atr" put -r T/EIGHTCHR COPY >/dev/null || fail "$fs: put -r as COPY failed"
  rm -rf back && mkdir back
  "$varnok" --drive A="$fs.atr" get -r INTO/T back >/dev/null || fail "$fs: get -r INTO/T failed"
  diff -r T back/T || fail "$fs: put -r into INTO and back gave another tree"
  "$varnok" --drive A="$fs.atr" get -r COPY back/COPY >/dev/null
  diff -r T/EIGHTCHR back/COPY || fail "$fs: put -r as COPY and back gave another tree"
  "$varnok" --drive A="$fs.atr" check >check.out || fail "$fs: unsound after put -r: $(cat check.out)"
  grep -qx "leaked 0" check.out || fail "$fs: put -r leaked sectors: $(cat check.out)"
done

# The refusals: each exact, and the image as it was.
cp sparta.atr before.atr
mkdir B
echo one >B/abcdefghi.txt
refused "varnok: sparta.atr exists; --force puts the new volume in its place" new sparta.atr T
refused "varnok: B/abcdefghi.txt: bad Atari name \"ABCDEFGHI.TXT\": the name before the dot has 9 characters; at most 8; --shorten makes one that fits; nothing was written" \
  --drive A=sparta.atr put -r B
refused "varnok: Atari DOS 2.0D has no subdirectories, so the folder T cannot be put in; nothing was written" \
  new --dos dos2 dos2.atr T
head -c 100000 /dev/urandom >big
refused "varnok: the tree does not fit: /BIG (100000 bytes) needs 795 sectors, and the disk has 713 free; big.atr was not made" \
  new --density sd big.atr big
refused "varnok: /T/A.B is already on the disk; --replace puts the new file in its place; nothing was written" \
  --drive A=sparta.atr put -r T
cmp -s sparta.atr before.atr || fail "a refused put -r changed the image"
[[ ! -e dos2.atr && ! -e big.atr ]] || fail "a refused new left an image"
# --shorten makes the name fit, and says so.
"$varnok" --drive A=sparta.atr put -r --shorten B >out.txt 2>err.txt || fail "put -r --shorten: $(cat err.txt)"
[[ $(cat err.txt) == "varnok: B/abcdefghi.txt is put as /B/ABCDEFGH.TXT" ]] || fail "--shorten said $(cat err.txt)"
"$varnok" --drive A=sparta.atr get B/ABCDEFGH.TXT - 2>/dev/null | cmp -s - B/abcdefghi.txt ||
  fail "the shortened file does not read back"

# new picks the next geometry where the files need it, as mkatr does: 100000 bytes take ed's
# 1040 sectors of 128 bytes.
"$varnok" new big.atr big >new.out || fail "new big.atr failed"
grep -qx "density ed 1040x128" new.out || fail "new big.atr: $(cat new.out)"

# A failure in the middle of get -r: a folder where a file goes stops it there, with the files
# before it whole and a line naming what was written and what was not.
rm -rf stop && mkdir -p stop/T/EIGHTCHR/X_Y.Z12
status=0
"$varnok" --drive A=mydos.atr get -r T stop >/dev/null 2>err.txt || status=$?
((status == 1)) || fail "get -r onto a folder in the way: exit $status"
tail -n 1 err.txt | grep -qx "varnok: get -r stopped: 3 of 5 files were written; /T/EIGHTCHR/X_Y.Z12 and the 1 after it were not" ||
  fail "get -r's stop line: $(cat err.txt)"
cmp -s stop/T/ABCDEFGH.XYZ T/ABCDEFGH.XYZ || fail "a file before the stop is not whole"
cmp -s stop/T/EIGHTCHR/DEEP/Q T/EIGHTCHR/DEEP/Q || fail "a file before the stop is not whole"
[[ ! -e stop/T/NOEXT ]] || fail "a file after the stop was written"
# new --boot: the volume boots a binary load file put in with it (a segment at 4000h, RUNAD),
# which info names and dir marks; a FILE that is not among them leaves no image.
mkdir -p game
printf '\xff\xff\x00\x40\x03\x40\x01\x02\x03\x04\xe0\x02\xe1\x02\x00\x40' >game/GAME.COM
"$varnok" new --boot /GAME.COM boots.atr game/GAME.COM >new.out || fail "new --boot failed"
grep -qx "boot /GAME.COM" new.out || fail "new --boot: $(cat new.out)"
"$varnok" --drive A=boots.atr info | grep -qx "boot /GAME.COM" || fail "info names no boot file"
"$varnok" --drive A=boots.atr dir | grep -q "^file GAME.COM .* boot$" || fail "dir marks no boot file"
status=0
"$varnok" new --boot NOPE.COM noboot.atr game/GAME.COM >/dev/null 2>err.txt || status=$?
((status == 1)) || fail "new --boot of a missing file: exit $status"
grep -qx "varnok: there is no /NOPE.COM on the disk; noboot.atr was not made" err.txt ||
  fail "new --boot of a missing file: $(cat err.txt)"
[[ ! -e noboot.atr ]] || fail "new --boot of a missing file made the image"

# restore onto a drive whose image is missing: refused at once (not a failed write a sector),
# no file made.
status=0
"$varnok" --drive A=absent.atr restore boots.atr >/dev/null 2>err.txt || status=$?
((status == 1)) || fail "restore onto a missing image: exit $status"
[[ $(cat err.txt) == "varnok: A: holds no formatted disk (restore --format formats it first); nothing written" ]] ||
  fail "restore onto a missing image: $(cat err.txt)"
[[ ! -e absent.atr ]] || fail "restore made the missing image"
echo "trees: all passed"
