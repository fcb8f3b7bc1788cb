#!/usr/bin/env bash
# Two programs and one image name.
# 1. A first format that finds, when it comes to give the new image its name, that another
#    varnok made and wrote an image of that name meanwhile, leaves that image as it is and fails
#    with a message (.atr and a LibDsk type). The first program is held at that moment by a
#    preloaded library (testing/pause_at_naming.cpp), so the race is the same on every run.
# 2. Another image moved onto the drive's name (mv) while restore runs: the restore stops at the
#    next sector, exit 1, and writes nothing into either file after that; the moved image stays
#    as it is. The restore is held by its own standard error, a pipe filled beforehand, at the
#    line that ends track 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

pause_library=$(find "$VARNOK_BUILD_DIR" -name libpause_at_naming.so | head -n 1)
[[ -n $pause_library ]] || { echo "FAIL: libpause_at_naming.so is not built" >&2; exit 1; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# waits until FILE exists (10 s at most)
wait_for_file() {
  for _ in $(seq 200); do [[ -e $1 ]] && return 0; sleep 0.05; done
  fail "$2"
}
expect_status() {
  local want=$1 status=0
  shift
  "$@" >out 2>err </dev/null || status=$?
  ((status == want)) || fail "$* ended with $status, not $want; stderr: $(cat err)"
}

head -c 3000 /dev/urandom >data.bin
for image in disk.atr disk.imd; do
  rm -rf hold && mkdir hold
  rm -f "$image"*
  # The first program: held when it gives its new image the name.
  VARNOK_PAUSE_NAME=$image VARNOK_PAUSE_DIR=$dir/hold LD_PRELOAD=$pause_library \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    "$varnok" --drive "A=$image" --quiet format >first.out 2>first.err </dev/null &
  first=$!
  wait_for_file hold/paused "the first format of $image never came to name its image"
  # The second program makes the image and writes a file onto it, and ends.
  expect_status 0 "$varnok" --drive "A=$image" format
  expect_status 0 "$varnok" --drive "A=$image" write data.bin
  theirs=$(md5sum <"$image")
  touch hold/go
  status=0
  wait "$first" || status=$?
  ((status == 1)) || fail "$image: the first format ended with $status: $(cat first.err)"
  grep -q "^varnok: .*$image was created by another program during the operation" first.err ||
    fail "$image: the first format says: $(cat first.err)"
  [[ $(md5sum <"$image") == "$theirs" ]] || fail "$image: the other program's image changed"
  expect_status 0 "$varnok" --drive "A=$image" read back.bin
  cmp data.bin back.bin || fail "$image: the file the other program wrote is not on the disk"
done

# 2. The restore's source: a disk of random sectors.
head -c 183936 /dev/urandom >source.xfd
for image in disk.atr disk.imd; do
  rm -f "$image"* theirs.* err.txt
  expect_status 0 "$varnok" --drive "A=$image" format
  expect_status 0 "$varnok" --drive "A=theirs.${image#*.}" format
  expect_status 0 "$varnok" --drive "A=theirs.${image#*.}" write data.bin
  theirs=$(md5sum <"theirs.${image#*.}")
  rm -f pipe && mkfifo pipe
  exec 5<>pipe
  dd if=/dev/zero of=pipe bs=4096 count=64 oflag=nonblock status=none 2>/dev/null || true
  "$varnok" --drive "A=$image" --verbose restore source.xfd >out 2>pipe </dev/null 5<&- &
  restore=$!
  # Past its first access: an .atr has its first sector, a LibDsk image its working copy.
  for _ in $(seq 200); do
    if [[ $image == *.atr ]]; then
      [[ $(head -c 144 "$image" | tail -c 128 | md5sum) == $(head -c 128 source.xfd | md5sum) ]] && break
    else
      compgen -G "$image.??????" >/dev/null && break
    fi
    sleep 0.05
  done
  mv "theirs.${image#*.}" "$image"
  exec 6<pipe  # the reader's end is open before the test lets its own go
  cat <&6 >err.txt 5<&- 6<&- &
  reader=$!
  exec 5<&- 6<&-
  status=0
  wait "$restore" || status=$?
  wait "$reader"
  tr -d '\0' <err.txt >err
  ((status == 1)) || fail "$image: the restore ended with $status: $(cat err)"
  grep -q "write failed, BIOS status 80h" err || fail "$image: no sector failed: $(cat err)"
  grep -q "^varnok: stopped after [0-9]* of 720: drive A: is not ready (80h); the sectors after it are as they were$" err ||
    fail "$image: the restore did not stop: $(cat err)"
  grep -q "$image was replaced or removed during the operation" err || fail "$image: $(cat err)"
  ! grep -q "^sectors " out || fail "$image: result lines of a stopped restore: $(cat out)"
  [[ $(md5sum <"$image") == "$theirs" ]] || fail "$image: the moved image was written"
done
echo "races: all passed"
