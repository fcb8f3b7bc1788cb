#!/usr/bin/env bash
# The PC side of put and get, through the program: put --text on a Windows text, a tab and bytes
# that will not come back (said on standard error, the put goes on); get of a SpartaDOS file
# whose map has empty slots (zeros, exit 0, the slots and bytes said); get into a PC folder
# under the Atari name, as cp does, and the refusal of an Atari name that is no PC file name.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fixtures=$VARNOK_SOURCE_DIR/testing/fixtures

# expect_status WANT ARGS...: varnok ARGS ends with WANT, its output in out and err.
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
expect_err() { e2e_expect_file err "$1"; }

# The volumes as the shipped data files make them.
expect_status 0 --drive A=formatted.atr format
for fs in mydos sparta; do
  cp formatted.atr "$fs.atr"
  expect_status 0 --drive A="$fs.atr" "$fs"
done

# 1. put --text: CR LF and LF become 9Bh, TAB 7Fh, a lone CR stays; get --text gives LF and TAB.
printf 'ONE\tTWO\r\nTHREE\rFOUR\n\r\nEND' >dos.txt
printf 'ONE\x7fTWO\x9bTHREE\rFOUR\x9b\x9bEND' >dos.atascii
printf 'ONE\tTWO\nTHREE\rFOUR\n\nEND' >dos.back
# UTF-8 'ě' is C4 9Bh: stored as it is, said, and given back as C4 LF.
printf 'P\xc5\x99\xc3\xadli\xc5\xa1 \xc4\x9b\n' >utf8.txt
printf 'P\xc5\x99\xc3\xadli\xc5\xa1 \xc4\x9b\x9b' >utf8.atascii
printf 'P\xc5\x99\xc3\xadli\xc5\xa1 \xc4\n\n' >utf8.back
printf 'A\x7f\x9b\x9b\n' >both.txt
for fs in mydos sparta; do
  cp "$fs.atr" text.atr
  expect_status 0 --drive A=text.atr --quiet put dos.txt --text
  expect_err ""
  expect_status 0 --drive A=text.atr get DOS.TXT raw.bin
  cmp raw.bin dos.atascii || e2e_fail "$fs: put --text of a Windows text: $(od -c raw.bin)"
  expect_status 0 --drive A=text.atr get DOS.TXT back.txt --text
  cmp back.txt dos.back || e2e_fail "$fs: get --text: $(od -c back.txt)"

  expect_status 0 --drive A=text.atr --quiet put utf8.txt --text
  expect_err "varnok: utf8.txt: 1 byte 9Bh is stored unchanged, but get --text turns 9Bh into LF, so the text will not come back the same"
  e2e_expect_line out "bytes 13"
  expect_status 0 --drive A=text.atr get UTF8.TXT raw.bin
  cmp raw.bin utf8.atascii || e2e_fail "$fs: put --text of UTF-8: $(od -c raw.bin)"
  expect_status 0 --drive A=text.atr get UTF8.TXT - --text
  cmp out utf8.back || e2e_fail "$fs: get --text of UTF-8: $(od -c out)"

  "$varnok" --drive A=text.atr --quiet put - BOTH.TXT --text <both.txt >out 2>err ||
    e2e_fail "$fs: put - --text: $(cat err)"
  expect_err "varnok: standard input: 2 bytes 9Bh and 1 byte 7Fh are stored unchanged, but get --text turns 9Bh into LF and 7Fh into TAB, so the text will not come back the same"
  expect_status 0 --drive A=text.atr get BOTH.TXT raw.bin
  cmp raw.bin <(printf 'A\x7f\x9b\x9b\x9b') || e2e_fail "$fs: put - --text: $(od -c raw.bin)"
done

# Sector N of an .atr (N > 3: sectors 1-3 hold 128 bytes each), and the bytes in it.
offset() { echo $((16 + 3 * 128 + ($1 - 4) * 256)); }
byte() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
word() { echo $(($(byte "$1" "$2") + 256 * $(byte "$1" $(($2 + 1))))); }
poke() { printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# 2. A SpartaDOS file whose map has empty slots, as another tool may leave it: slots 2-3 of
# S.DAT's map set to 0 and their sectors marked free. get gives zeros there and says so; the
# volume stays sound (check notes it).
head -c 1300 /dev/urandom >s.dat
cp sparta.atr sparse.atr
expect_status 0 --drive A=sparse.atr put s.dat
# The main directory: its map from sector 1 (byte 9), its records in the sector that map names
# first; S.DAT's record (23 bytes: status, first map, length, name) after the header and ATXFER.
main_map=$(word sparse.atr $((16 + 9)))
records=$(offset "$(word sparse.atr $(($(offset "$main_map") + 4)))")
record=""
for ((r = records + 23; r < records + 256; r += 23)); do
  [[ $(dd if=sparse.atr bs=1 skip=$((r + 6)) count=11 status=none) == "S       DAT" ]] && record=$r
done
[[ -n $record ]] || e2e_fail "no record of S.DAT in the main directory"
map=$(offset "$(word sparse.atr $((record + 1)))")
for slot in 2 3; do
  at=$((map + 4 + 2 * (slot - 1)))
  sector=$(word sparse.atr "$at")
  poke sparse.atr "$at" 0
  poke sparse.atr $((at + 1)) 0
  # The bitmap in sector 4: a set bit is a free sector, 80h >> n % 8 of byte n / 8.
  bit=$((16 + 384 + sector / 8))
  poke sparse.atr "$bit" $(($(byte sparse.atr "$bit") | (0x80 >> (sector % 8))))
done
expect_status 0 --drive A=sparse.atr check
e2e_expect_line out "problems 0"
e2e_expect_line out "leaked 0"
expect_status 0 --drive A=sparse.atr get S.DAT got.dat
expect_err "varnok: /S.DAT: map slots 2-3 are empty (sparse): bytes 256-767 read as zeros, which BW-DOS's COPY refuses"
e2e_expect_line out "bytes 1300"
cmp got.dat <(head -c 256 s.dat; head -c 512 /dev/zero; tail -c +769 s.dat) ||
  e2e_fail "the sparse file does not read as zeros where its map is empty"
# The same to standard output: the bytes there, the line on standard error after the results.
expect_status 0 --drive A=sparse.atr get S.DAT -
cmp out got.dat || e2e_fail "get - of the sparse file differs"
e2e_expect_line err "varnok: /S.DAT: map slots 2-3 are empty (sparse): bytes 256-767 read as zeros, which BW-DOS's COPY refuses"
# A whole file says nothing.
expect_status 0 --drive A=sparta.atr get ATXFER.COM atxfer.com
expect_err ""

# 3. get FILE FOLDER: the file goes into the folder under its Atari name, an old one there
# replaced, as cp does; a trailing '/' and a link to a folder the same.
mkdir -p into linked-to
ln -s linked-to link
printf 'old\n' >into/ATXFER.COM
for fs in mydos sparta; do
  rm -f into/S.DAT linked-to/ATXFER.COM
  expect_status 0 --drive A="$fs.atr" get ATXFER.COM into
  e2e_expect_line out "bytes $(wc -c <atxfer.com)"
  cmp into/ATXFER.COM atxfer.com || e2e_fail "$fs: get ATXFER.COM into: the file in the folder differs"
  printf 'old\n' >into/ATXFER.COM
  expect_status 0 --drive A="$fs.atr" get ATXFER.COM into/
  cmp into/ATXFER.COM atxfer.com || e2e_fail "$fs: get ATXFER.COM into/ differs"
  expect_status 0 --drive A="$fs.atr" get /ATXFER.COM link
  cmp linked-to/ATXFER.COM atxfer.com || e2e_fail "$fs: get into a link to a folder differs"
  [[ -L link ]] || e2e_fail "$fs: the link to the folder was replaced"
done
expect_status 0 --drive A=sparse.atr get S.DAT into --text
[[ -f into/S.DAT ]] || e2e_fail "get --text into a folder made no into/S.DAT"
[[ $(ls -A into | sort | tr '\n' ' ') == "ATXFER.COM S.DAT " ]] || e2e_fail "into holds: $(ls -A into)"
# An Atari name that is no PC file name (BW-DOS wrote a blank one) is refused as with no PCFILE.
gzip -dc "$fixtures/bwdos-blank-name.atr.gz" >blank-name.atr
mkdir empty
expect_status 1 --drive A=blank-name.atr get '#0' empty
expect_err "varnok: the Atari name '' is no PC file name; give PCFILE"
[[ -z $(ls -A empty) ]] || e2e_fail "a refused get left $(ls -A empty) in the folder"
echo PASS
