#!/usr/bin/env bash
# varnok mount through the real program and the kernel's FUSE: a tree copied in and out, an
# editor's save, rm -r, mkdir -p, df and ls -l against dir, a full disk, a write-protected image,
# a second mount of the same image, and kill -9 of the mount in the middle of cp -r. It needs
# /dev/fuse and the right to mount (root); without them it says so and is skipped (status 77).
# A dead mount hangs every access under it: each one runs under a timeout, and every mount is
# taken down with fusermount3 -uz however the test ends.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

skip() {
  echo "SKIP: $*"
  exit 77
}
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
((EUID == 0)) || skip "mounting needs root here"
command -v fusermount3 >/dev/null || skip "no fusermount3 (Debian's fuse3)"
{ exec 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened"
exec 3>&-

seed=${VARNOK_SEED:-$RANDOM}
RANDOM=$seed
echo "seed $seed (VARNOK_SEED=$seed bash $0 repeats the kill's moment)"
fail() { e2e_fail "(seed $seed) $*"; }
t() { timeout 30 "$@"; }

mounts=() pids=()
mount_cleanup() {
  local mp pid
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for mp in "${mounts[@]}"; do timeout 10 fusermount3 -uz "$mp" 2>/dev/null || true; done
}
trap 'mount_cleanup; _e2e_cleanup' EXIT

# mount_up IMAGE FOLDER [OPTION...]: the mount started in the background (pid in $mount_pid,
# standard error in FOLDER.err), back once it is up.
mount_up() {
  local image=$1 mp=$2 waited=0
  shift 2
  mkdir -p "$mp"
  "$varnok" --drive A="$image" mount "$mp" "$@" >"$mp.out" 2>"$mp.err" </dev/null &
  mount_pid=$!
  pids+=("$mount_pid")
  mounts+=("$mp")
  until grep -q "mounted on" "$mp.err"; do
    kill -0 "$mount_pid" 2>/dev/null || fail "mount of $image ended: $(cat "$mp.err")"
    ((waited++ < 200)) || fail "mount of $image not up in 10 s: $(cat "$mp.err")"
    sleep 0.05
  done
}
# mount_down FOLDER: unmounted with fusermount3 -u; the mount ends with status 0.
mount_down() {
  local mp=$1 waited=0 status=0
  t fusermount3 -u "$mp" || fail "fusermount3 -u $mp failed"
  while kill -0 "$mount_pid" 2>/dev/null; do
    ((waited++ < 200)) || fail "the mount of $mp did not end in 10 s"
    sleep 0.05
  done
  wait "$mount_pid" || status=$?
  ((status == 0)) || fail "the mount of $mp ended with $status: $(cat "$mp.err")"
  grep -q "$mp is unmounted" "$mp.err" || fail "no end said: $(cat "$mp.err")"
}
sound() {
  "$varnok" --drive A="$1" --quiet check >check.out 2>&1 || fail "$1 unsound: $(cat check.out)"
}

# A tree in 8+3 names as the volume keeps them, so that it comes back the same.
mkdir -p TREE/GAMES/DEEP TREE/DOCS
for i in 1 2 3 4 5; do head -c $((RANDOM % 5000 + 1)) /dev/urandom >"TREE/F$i.DAT"; done
head -c 20000 /dev/urandom >TREE/GAMES/RIVER.XEX
head -c 0 /dev/urandom >TREE/GAMES/EMPTY.DAT
printf 'line one\nline two\n' >TREE/DOCS/README.TXT
head -c 700 /dev/urandom >TREE/GAMES/DEEP/LEVEL.DAT

for fs in sparta mydos; do
  image=$fs.atr
  e2e_run 0 "$varnok" --drive A="$image" new --dos "$fs"

  # cp -r in and out: the same bytes and tree; a lower-case name lands upper case.
  mount_up "$image" mnt
  t cp -r TREE mnt/ || fail "$fs: cp -r in: $(cat mnt.err)"
  echo "small" >small.txt
  t cp small.txt mnt/TREE/ || fail "$fs: cp of a lower-case name"
  [[ $(t cat mnt/TREE/SMALL.TXT) == small && $(t cat mnt/tree/Small.Txt) == small ]] ||
    fail "$fs: small.txt is not found as SMALL.TXT in any case"
  t rm mnt/TREE/SMALL.TXT
  rm -rf OUT && t cp -r mnt/TREE OUT || fail "$fs: cp -r out"
  diff -r TREE OUT >/dev/null || fail "$fs: the tree copied out differs: $(diff -r TREE OUT | head -5)"

  # ls -l now, against dir after the unmount (the mount holds the image's lock).
  t ls -l mnt/TREE/GAMES | awk 'NR > 1 && $1 ~ /^-/ {print $9, $5}' | sort >ls.txt

  # An editor's save: the new text under a temporary name, then renamed over the file.
  printf 'edited\n' >mnt/TREE/DOCS/.README.TXT.swp
  t mv mnt/TREE/DOCS/.README.TXT.swp mnt/TREE/DOCS/README.TXT || fail "$fs: editor's rename"
  [[ $(t cat mnt/TREE/DOCS/README.TXT) == edited ]] || fail "$fs: the save did not replace it"
  [[ $(t ls -a mnt/TREE/DOCS | grep -c swp) == 0 ]] || fail "$fs: the temporary name stayed"

  # A name the DOS refuses, with a line on standard error.
  if t touch mnt/TREE/too-long-a-name.text 2>touch.err; then fail "$fs: a bad name was taken"; fi
  grep -q "too-long\|TOO-LONG" mnt.err || fail "$fs: the refused name was not said: $(cat mnt.err)"

  # mkdir -p and rm -r.
  t mkdir -p mnt/A/B/C || fail "$fs: mkdir -p"
  t cp small.txt mnt/A/B/C/ || fail "$fs: cp into A/B/C"
  t cp -r TREE/GAMES mnt/GAMES2 || fail "$fs: cp -r GAMES2"
  t rm -r mnt/A mnt/GAMES2 || fail "$fs: rm -r"
  [[ ! -e mnt/A && ! -e mnt/GAMES2 ]] || fail "$fs: rm -r left something"

  # chmod a-w locks, u+w unlocks.
  t chmod a-w mnt/TREE/F1.DAT mnt/TREE/F2.DAT
  [[ $(t stat -c %A mnt/TREE/F1.DAT) == -r--r--r-- ]] || fail "$fs: locked F1.DAT is writable"
  if t rm mnt/TREE/F1.DAT 2>/dev/null; then fail "$fs: a locked file was deleted"; fi
  t chmod u+w mnt/TREE/F1.DAT

  # A second mount of the same image is refused as in use.
  status=0
  mkdir -p mnt2
  timeout 20 "$varnok" --drive A="$image" mount mnt2 >/dev/null 2>mnt2.err </dev/null || status=$?
  ((status == 2)) || { timeout 10 fusermount3 -uz mnt2 || true; fail "$fs: second mount: $status"; }
  grep -q "in use by another program" mnt2.err || fail "$fs: second mount: $(cat mnt2.err)"

  df_free=$(t stat -f -c '%f' mnt)
  mount_down mnt
  sound "$image"
  "$varnok" --drive A="$image" dir TREE/GAMES 2>/dev/null | awk '$1 == "file" {print $2, $3}' |
    sort >dir.txt
  diff ls.txt dir.txt >/dev/null || fail "$fs: ls -l and dir differ: $(diff ls.txt dir.txt)"
  free=$("$varnok" --drive A="$image" dir 2>/dev/null | awk '$1 == "free" {print $2}')
  [[ $df_free == "$free" ]] || fail "$fs: df's free $df_free, dir's $free"
  "$varnok" --drive A="$image" dir TREE >dir.txt 2>/dev/null
  grep -q "F2.DAT .* locked" dir.txt || fail "$fs: chmod a-w did not lock: $(cat dir.txt)"
  grep -q "F1.DAT .* -$" dir.txt || fail "$fs: chmod u+w did not unlock: $(cat dir.txt)"
  e2e_run 0 "$varnok" --drive A="$image" get TREE/DOCS/README.TXT got.txt
  [[ $(cat got.txt) == edited ]] || fail "$fs: README.TXT after unmount: $(cat got.txt)"
  e2e_run 1 "$varnok" --drive A="$image" get GAMES2/RIVER.XEX got.txt
done

# A full disk: ENOSPC, the volume sound and as it was, the partial file absent.
e2e_run 0 "$varnok" --drive A=full.atr new --dos mydos
head -c 181000 /dev/urandom >huge.bin  # more than the 179124 bytes MyDOS holds
cp full.atr full-before.atr
mount_up full.atr mnt
if t cp huge.bin mnt/HUGE.BIN 2>cp.err; then fail "a file bigger than the disk was taken"; fi
grep -q "No space left on device" cp.err || fail "full disk: $(cat cp.err)"
[[ ! -e mnt/HUGE.BIN ]] || fail "the partial file is there"
mount_down mnt
sound full.atr
cmp -s full.atr full-before.atr || fail "the full disk's refused file changed the image"

# A write-protected image: EROFS.
e2e_run 0 "$varnok" --drive A=protected.atr new --dos sparta
chmod a-w protected.atr
mount_up protected.atr mnt
if t cp small.txt mnt/ 2>cp.err; then fail "a write-protected disk took a file"; fi
grep -q "Read-only file system" cp.err || fail "write-protected: $(cat cp.err)"
if t mkdir mnt/SUB 2>mkdir.err; then fail "a write-protected disk took a directory"; fi
grep -q "Read-only file system" mkdir.err || fail "write-protected mkdir: $(cat mkdir.err)"
mount_down mnt

# --read-only: the kernel refuses every change.
mount_up sparta.atr mnt --read-only
if t touch mnt/NEW.TXT 2>touch.err; then fail "--read-only took a file"; fi
grep -q "Read-only file system" touch.err || fail "--read-only: $(cat touch.err)"
mount_down mnt

# SIGTERM ends the mount between two requests: unmounted, the file written whole, the end said.
mount_up sparta.atr mnt
t cp small.txt mnt/TERM.TXT
kill -TERM "$mount_pid"
status=0
timeout 10 tail --pid="$mount_pid" -f /dev/null || fail "SIGTERM did not end the mount"
wait "$mount_pid" || status=$?
((status == 143)) || fail "the mount ended by SIGTERM with $status: $(cat mnt.err)"
grep -q "mnt is unmounted" mnt.err || fail "SIGTERM: no end said: $(cat mnt.err)"
mountpoint -q mnt && fail "SIGTERM left the folder mounted"
e2e_run 0 "$varnok" --drive A=sparta.atr get TERM.TXT got.txt
[[ $(cat got.txt) == small ]] || fail "TERM.TXT: $(cat got.txt)"

# kill -9 of the mount during cp -r: the volume sound, every file whole or absent.
mkdir -p BIG/SUB
for i in $(seq 1 20); do head -c $((RANDOM % 6000 + 1)) /dev/urandom >"BIG/F$i.DAT"; done
for i in $(seq 1 8); do head -c $((RANDOM % 6000 + 1)) /dev/urandom >"BIG/SUB/G$i.DAT"; done
for round in 1 2 3; do
  rm -f kill.atr
  e2e_run 0 "$varnok" --drive A=kill.atr new --dos "$([[ $round == 2 ]] && echo mydos || echo sparta)"
  mount_up kill.atr mnt
  timeout 30 cp -r BIG mnt/ 2>/dev/null &
  copy=$!
  sleep "0.$((RANDOM % 20))"
  kill -9 "$mount_pid"
  wait "$copy" || true
  wait "$mount_pid" || true
  timeout 10 fusermount3 -uz mnt || true
  sound kill.atr
  for file in BIG/*.DAT BIG/SUB/*.DAT; do
    if "$varnok" --drive A=kill.atr --quiet get "$file" got.bin >/dev/null 2>get.err; then
      cmp -s got.bin "$file" || fail "kill round $round: $file is there but not whole"
    fi
  done
done
echo "mount: all good"
