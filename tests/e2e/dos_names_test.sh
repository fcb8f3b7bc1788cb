#!/usr/bin/env bash
# Names as the DOSes take them, on disks the DOSes wrote (testing/fixtures): MyDOS's names with
# '@' are sound and go through get, del and put; a blank name BW-DOS wrote is a note, dir shows
# it as #0 in five fields, and get and del take #0; a SpartaDOS del leaves the disk as BW-DOS's
# ERASE does.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fixtures=$VARNOK_SOURCE_DIR/testing/fixtures

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
expect_line() { e2e_expect_line "$@"; }
expect_out() { [[ $(cat out) == "$1" ]] || fail "stdout differs (< expected, > got):
$(diff <(echo "$1") out)"; }
unpack() { gzip -dc "$fixtures/$1.atr.gz" >"$1.atr"; }
# pattern NAME SIZE: the bytes the DOSes copied, byte i = (i * 7 + length of NAME) & FFh.
pattern() {
  python3 -c 'import sys; n, s = sys.argv[1], int(sys.argv[2])
sys.stdout.buffer.write(bytes((i * 7 + len(n)) & 255 for i in range(s)))' "$1" "$2"
}

# 1. MyDOS 4.50T made @AT.DAT, A@B.DAT, AB.@@ and @: sound, read, deleted, written again.
unpack mydos-at-names
expect_status 0 --drive A=mydos-at-names.atr check
expect_line out "problems 0"
grep -q "^note" out && fail "notes on a disk MyDOS wrote: $(cat out)"
expect_status 0 --drive A=mydos-at-names.atr dir
expect_out "filesystem mydos
density dd 720x256
directory /
file @AT.DAT         300   2 -
file A@B.DAT         600   3 -
file AB.@@            10   1 -
file @                 1   1 -
free 701"
for spec in @AT.DAT:300 A@B.DAT:600 AB.@@:10 @:1; do
  name=${spec%:*}
  expect_status 0 --drive A=mydos-at-names.atr get "$name" got.bin
  cmp -s got.bin <(pattern "$name" "${spec#*:}") || fail "$name differs from what MyDOS copied"
  expect_status 0 --drive A=mydos-at-names.atr del "$name"
done
expect_status 0 --drive A=mydos-at-names.atr put got.bin '@x.@'
expect_status 0 --drive A=mydos-at-names.atr dir
expect_line out "file @X.@              1   1 -"
# BW-DOS ends a name at '@': never a new SpartaDOS name.
unpack bwdos-erase
before=$(md5sum <bwdos-erase.atr)
expect_status 1 --drive A=bwdos-erase.atr put got.bin @X
grep -q "'@' cannot be in a name (A-Z, 0-9 and _)" err || fail "put @X on SpartaDOS: $(cat err)"
[[ $(md5sum <bwdos-erase.atr) == "$before" ]] || fail "a refused put changed the disk"

# 2. BW-DOS 1.30's COPY H1:X D2:@AT.DAT wrote a blank name: a note, #0 in dir, get and del #0.
unpack bwdos-blank-name
expect_status 0 --drive A=bwdos-blank-name.atr check
expect_line out "problems 0"
expect_line out "note directory /: record 0 has a blank name (dir shows it as #0, the name get and del take)"
expect_status 0 --drive A=bwdos-blank-name.atr dir
expect_out "filesystem sparta
density dd 720x256
volume VARNOK
directory /
file #0              300   3 -
file B.DAT          1000   5 -
free 705"
awk '$1 == "file" && NF != 5 { exit 1 }' out || fail "an entry not of five fields: $(cat out)"
expect_status 0 --drive A=bwdos-blank-name.atr get '#0' x.bin
cmp -s x.bin <(pattern X 300) || fail "#0 differs from what BW-DOS copied"
expect_status 1 --drive A=bwdos-blank-name.atr get '#0'
grep -q "is no PC file name; give PCFILE" err || fail "get #0 with no PCFILE: $(cat err)"
expect_status 1 --drive A=bwdos-blank-name.atr get '#2' x.bin
grep -q "there is no /#2 on the disk" err || fail "get #2: $(cat err)"
expect_status 0 --drive A=bwdos-blank-name.atr del '#0'
unpack bwdos-blank-name-erased
cmp -s bwdos-blank-name.atr bwdos-blank-name-erased.atr || fail "del #0 left other than ERASE D2:@"

# 3. A SpartaDOS del leaves the disk as BW-DOS's ERASE D2:A.DAT did, searches included.
expect_status 0 --drive A=bwdos-erase.atr del A.DAT
unpack bwdos-erase-erased
cmp -s bwdos-erase.atr bwdos-erase-erased.atr || fail "del A.DAT left other than ERASE"
echo PASS
