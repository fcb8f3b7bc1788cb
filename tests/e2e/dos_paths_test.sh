#!/usr/bin/env bash
# Paths as Atari users type them: a drive first (D1:, D:) that is the drive in use, and said when
# its number is another drive's; each DOS's own separators (MyDOS ':' and '>', SpartaDOS '>' and
# '\'), the other DOS's refused; "." and ".." refused with a message of their own; and put
# --shorten, which makes a PC name that does not fit 8+3 into one that is new where it goes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"


fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
expect_line() { e2e_expect_line "$@"; }
# refused IMAGE WANT_STDERR_LINE ARGS...: the command fails with status 1, says exactly why, and
# leaves IMAGE byte-identical.
refused() {
  local image=$1 line=$2 before
  shift 2
  before=$(md5sum <"$image")
  expect_status 1 --drive A="$image" "$@"
  expect_line err "$line"
  [[ $(md5sum <"$image") == "$before" ]] || fail "varnok $* changed $image"
}

expect_status 0 --drive A=formatted.atr format
for fs in mydos sparta; do
  cp formatted.atr "$fs.atr"
  expect_status 0 --drive A="$fs.atr" "$fs"
  expect_status 0 --drive A="$fs.atr" mkdir SUB1
  expect_status 0 --drive A="$fs.atr" mkdir D1:SUB1/DEEP
done
printf 'one\n' >one.txt
printf 'two\n' >two.txt

# 1. The separators each DOS takes, the drive before them; get names the PC file after the last
# step, and dir D: lists the main directory.
for spec in "mydos D1:SUB1:X.DAT d1:sub1>deep>y.dat SUB1>X.DAT D:SUB1:DEEP:Y.DAT D2:SUB1:DEEP" \
  "sparta D1:SUB1>X.DAT SUB1\\DEEP\\Y.DAT D:>SUB1\\X.DAT D1:SUB1>DEEP>Y.DAT D:\\SUB1\\DEEP\\"; do
  read -r fs put_x put_y get_x get_y deep <<<"$spec"
  expect_status 0 --drive A="$fs.atr" put one.txt "$put_x"
  expect_status 0 --drive A="$fs.atr" put two.txt "$put_y"
  rm -f X.DAT Y.DAT
  expect_status 0 --drive A="$fs.atr" get "$get_x"
  cmp -s X.DAT one.txt || fail "get $get_x on $fs did not give what put $put_x stored"
  expect_status 0 --drive A="$fs.atr" get "$get_y"
  cmp -s Y.DAT two.txt || fail "get $get_y on $fs did not give what put $put_y stored"
  expect_status 0 --drive A="$fs.atr" dir D:
  expect_line out "directory /"
  grep -q "^dir  SUB1 " out || fail "dir D: on $fs: $(cat out)"
  expect_status 0 --drive A="$fs.atr" dir "$deep"
  expect_line out "directory /SUB1/DEEP"
  grep -q "^file Y.DAT " out || fail "dir $deep on $fs: $(cat out)"
  expect_status 0 --drive A="$fs.atr" check
  expect_line out "problems 0"
done
# D2: on drive A: is still drive A:, and says so; so is D1: on drive B:.
cp mydos.atr other.atr
expect_status 0 --drive A=mydos.atr get D2:SUB1:X.DAT got.txt
expect_line err "varnok: D2: in the path is taken as drive A:, the drive in use (--use picks the drive)"
cmp -s got.txt one.txt || fail "get D2:SUB1:X.DAT did not read drive A:"
expect_status 0 --drive A=formatted.atr --drive B=other.atr --use B del D1:SUB1:X.DAT
expect_line err "varnok: D1: in the path is taken as drive B:, the drive in use (--use picks the drive)"
expect_status 0 --drive A=other.atr dir SUB1
grep -q "X.DAT" out && fail "del D1:SUB1:X.DAT --use B did not delete on drive B:"
expect_status 0 --drive A=mydos.atr dir D1:
[[ -s err ]] && fail "D1: on drive A: said something: $(cat err)"

# 2. A separator of the other DOS, ".", "..": refused before anything is written, saying why.
refused mydos.atr \
  "varnok: bad Atari path \"SUB1\\X.DAT\": '\\' separates directories on SpartaDOS, not on MyDOS (here '/', ':' or '>')" \
  put one.txt 'SUB1\X.DAT' --replace
refused sparta.atr \
  "varnok: bad Atari path \"SUB1:X.DAT\": ':' separates directories on MyDOS, not on SpartaDOS (here '/', '>' or '\\')" \
  put one.txt 'D1:SUB1:X.DAT' --replace
refused sparta.atr \
  "varnok: bad Atari name \"..\": the directory above is not taken: an Atari path goes from the main directory down (in the path \"SUB1>..>X.DAT\")" \
  del 'SUB1>..>X.DAT'
refused mydos.atr \
  "varnok: bad Atari name \".\": this directory is not taken: an Atari path goes from the main directory down (in the path \"./X.DAT\")" \
  put one.txt ./X.DAT
expect_status 1 --drive A=mydos.atr get ..
expect_line err "varnok: bad Atari name \"..\": the directory above is not taken: an Atari path goes from the main directory down"
expect_status 2 put - D1:
expect_status 2 put - 'SUB1>'

# 3. put --shorten: the default name made to fit, a digit where it is taken, said on stderr.
printf 'first\n' >adventure.bas
printf 'second\n' >star-trek.bas
for fs in mydos sparta; do
  refused "$fs.atr" \
    "varnok: bad Atari name \"ADVENTURE.BAS\": the name before the dot has 9 characters; at most 8 (the name comes from adventure.bas; give ATARI-PATH); --shorten makes one that fits" \
    put adventure.bas
  expect_status 0 --drive A="$fs.atr" put adventure.bas --shorten
  expect_line err "varnok: adventure.bas is put as /ADVENTUR.BAS"
  expect_status 0 --drive A="$fs.atr" put star-trek.bas --shorten
  expect_line err "varnok: star-trek.bas is put as /STARTREK.BAS"
  # Taken: the lowest free number ends the name.
  expect_status 0 --drive A="$fs.atr" put star-trek.bas --shorten
  expect_line err "varnok: star-trek.bas is put as /STARTRE1.BAS"
  # With --replace the file of that name is the one replaced.
  expect_status 0 --drive A="$fs.atr" put star-trek.bas D1: --shorten --replace
  expect_line err "varnok: star-trek.bas is put as /STARTREK.BAS"
  expect_status 0 --drive A="$fs.atr" dir
  [[ $(grep -c '^file STARTRE' out) == 2 ]] || fail "--replace --shorten on $fs made a third file: $(cat out)"
  # Into a directory named with or without its separator, by the names there.
  expect_status 0 --drive A="$fs.atr" put adventure.bas SUB1 --shorten
  expect_line err "varnok: adventure.bas is put as /SUB1/ADVENTUR.BAS"
  expect_status 0 --drive A="$fs.atr" put adventure.bas 'D:SUB1>' --shorten
  expect_line err "varnok: adventure.bas is put as /SUB1/ADVENTU1.BAS"
  rm -f ADVENTU1.BAS
  expect_status 0 --drive A="$fs.atr" get 'SUB1>ADVENTU1.BAS'
  cmp -s ADVENTU1.BAS adventure.bas || fail "SUB1/ADVENTU1.BAS on $fs is not adventure.bas"
  # An ATARI-PATH that names the file itself is never shortened.
  refused "$fs.atr" \
    "varnok: bad Atari name \"ADVENTURE.BAS\": the name before the dot has 9 characters; at most 8" \
    put adventure.bas ADVENTURE.BAS --shorten
  expect_status 0 --drive A="$fs.atr" check
  expect_line out "problems 0"
done
# Nothing of the name the DOS takes is left: refused, nothing written.
printf 'x\n' >1942.bas
refused mydos.atr \
  "varnok: no Atari name is left of \"1942.bas\" once what MyDOS refuses is dropped; give ATARI-PATH" \
  put 1942.bas --shorten
expect_status 0 --drive A=sparta.atr put 1942.bas --shorten
expect_line err "varnok: 1942.bas is put as /1942.BAS"
