#!/usr/bin/env bash
# What put and write read of a PC file, through the real program, run with no terminal:
# 1. A source another program changes at the moment it is first read: cut short, grown, or
#    rewritten in place at its length. A preloaded library (testing/change_at_first_read.cpp)
#    makes the change at that read, so the race is the same on every run. put and write refuse
#    it with exit 1 and leave the image byte-identical (a data disk's header and file as they
#    were); the same preloaded run with no change stores the file whole.
# 2. /proc/version, whose length is 0 at the open: stored by put and by write with the bytes
#    cat gives, and its real length as the result.
# 3. put - stores what a pipe gives, to its end; /dev/zero "does not fit", the image unchanged;
#    put - without ATARI-PATH is a usage error.
# 4. A FIFO, a directory, a device: refused by their kind, by put and by write, exit 1, the
#    image unchanged.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

change_library=$(find "$VARNOK_BUILD_DIR" -name libchange_at_first_read.so | head -n 1)
[[ -n $change_library ]] || e2e_fail "libchange_at_first_read.so is not built"

expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
# ends_with STATUS COMMAND...: as expect_status, for a command of its own (a pipe, a preload).
ends_with() {
  local want=$1 status=0
  shift
  "$@" >out 2>err || status=$?
  ((status == want)) || e2e_fail "$* ended with $status, not $want; stderr: $(cat err)"
}
expect_err() { [[ $(cat err) == "$1" ]] || e2e_fail "stderr is not \"$1\" but: $(cat err)"; }
# unchanged IMAGE SUM: fails unless IMAGE still has the md5 sum SUM.
unchanged() { [[ $(md5sum <"$1") == "$2" ]] || e2e_fail "$1 changed: $(cat err)"; }
# varnok preloaded with the library that changes $PWD/src.bin as CHANGE says at its first read.
changing() {
  local change=$1
  shift
  VARNOK_CHANGE_FILE=$dir/src.bin VARNOK_CHANGE=$change LD_PRELOAD=$change_library \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$varnok" "$@" </dev/null
}

expect_status 0 --drive A=formatted.atr format
for fs in mydos sparta; do
  cp formatted.atr "$fs.atr"
  expect_status 0 --drive A="$fs.atr" "$fs"
done
# A data disk that holds a file already: a refused write must leave it there.
head -c 7000 /dev/urandom >old.bin
cp formatted.atr data.atr
expect_status 0 --drive A=data.atr write old.bin

# 1. The changing source. Its times are set long ago, so that a rewrite at its length shows in
# them at any clock resolution.
new_source() {
  head -c 50000 /dev/urandom >src.bin
  cp src.bin src.orig
  touch -d '2001-01-01 00:00:00' src.bin
}
for change in truncate:1000 append:1000 rewrite; do
  for target in mydos sparta data; do
    new_source
    image=$target.atr
    before=$(md5sum <"$image")
    if [[ $target == data ]]; then args=(write src.bin); else args=(put src.bin SRC.BIN); fi
    ends_with 1 changing "$change" --drive A="$image" "${args[@]}"
    expect_err "varnok: src.bin was changed by another program while it was read; nothing was written"
    [[ ! -s out ]] || e2e_fail "$change ${args[0]}: result lines for a refused copy: $(cat out)"
    unchanged "$image" "$before"
    # The change was made, at the read: the refusal is not for nothing.
    case $change in
      truncate:1000) want_size=1000 ;;
      append:1000) want_size=51000 ;;
      rewrite) want_size=50000 ;;
    esac
    [[ $(stat -c %s src.bin) == "$want_size" ]] || e2e_fail "$change: src.bin holds $(stat -c %s src.bin) bytes"
    cmp -s src.bin src.orig && e2e_fail "$change: the library did not change src.bin"
  done
done
expect_status 0 --drive A=data.atr read back.bin
cmp old.bin back.bin || e2e_fail "the data disk's file is not the one written before the refusals"
# The same preloaded runs with no change store the file whole.
new_source
ends_with 0 changing "" --drive A=mydos.atr put src.bin SRC.BIN
e2e_expect_line out "bytes 50000"
expect_status 0 --drive A=mydos.atr get SRC.BIN back.bin
cmp src.orig back.bin || e2e_fail "put: SRC.BIN is not the file"
expect_status 0 --drive A=mydos.atr del SRC.BIN
ends_with 0 changing "" --drive A=data.atr write src.bin
e2e_expect_line out "bytes 50000"
expect_status 0 --drive A=data.atr read back.bin
cmp src.orig back.bin || e2e_fail "write: the data disk's file is not the file"

# 2. /proc/version, compared with what cat gives at the same time (it never changes while the
# system runs).
cat /proc/version >version.txt
size=$(stat -c %s version.txt)
((size > 0)) || e2e_fail "/proc/version gives nothing"
for fs in mydos sparta; do
  expect_status 0 --drive A="$fs.atr" put /proc/version VER.TXT
  e2e_expect_line out "bytes $size"
  expect_status 0 --drive A="$fs.atr" get VER.TXT ver.txt
  cmp version.txt ver.txt || e2e_fail "$fs: VER.TXT is not /proc/version"
done
cp formatted.atr proc.atr
expect_status 0 --drive A=proc.atr write /proc/version
e2e_expect_line out "bytes $size"
expect_status 0 --drive A=proc.atr read ver.bin
e2e_expect_line out "header-bytes $size"
cmp version.txt ver.bin || e2e_fail "write: the data disk's file is not /proc/version"

# 3. Standard input: a pipe (more than a pipe buffer holds), then an input without end.
head -c 100000 /dev/urandom >piped.bin
for fs in mydos sparta; do
  ends_with 0 bash -c 'cat piped.bin | "$0" --drive A="$1" put - SUB.BIN' "$varnok" "$fs.atr"
  e2e_expect_line out "bytes 100000"
  expect_status 0 --drive A="$fs.atr" get SUB.BIN back.bin
  cmp piped.bin back.bin || e2e_fail "$fs: put - did not store what the pipe gave"
  before=$(md5sum <"$fs.atr")
  ends_with 1 timeout 60 "$varnok" --drive A="$fs.atr" put - ZERO.BIN </dev/zero
  grep -q "^varnok: standard input does not fit: more than [0-9]* bytes came, and the volume's [0-9]* free sectors hold at most [0-9]*; nothing was written$" err ||
    e2e_fail "$fs: put - of /dev/zero says: $(cat err)"
  unchanged "$fs.atr" "$before"
done
expect_status 2 --drive A=mydos.atr put -
grep -qxF "varnok put: put - (standard input) needs ATARI-PATH naming the file, as in put - SUB/NAME.EXT" err ||
  e2e_fail "put - without ATARI-PATH says: $(cat err)"

# 4. What is no regular file, refused by its kind; a FIFO is never opened (it would wait for a
# writer).
mkfifo fifo
mkdir folder
for source in fifo:FIFO folder:directory /dev/zero:device /dev/null:device; do
  path=${source%%:*}
  kind="a ${source#*:}"
  for args in "put $path X.BIN" "write $path"; do
    image=mydos.atr
    [[ $args == write* ]] && image=data.atr
    before=$(md5sum <"$image")
    # shellcheck disable=SC2086
    ends_with 1 timeout 20 "$varnok" --drive A="$image" $args
    expect_err "varnok: $path: is $kind; nothing was written"
    unchanged "$image" "$before"
  done
done
echo "pc_input: all passed"
