#!/usr/bin/env bash
# put -r and new ended by kill -9 at a random moment, again and again for about 30 seconds: after
# every run of put -r check finds the volume sound (sectors marked used that no file holds are
# allowed) and every file of the tree is on the volume whole or not at all; after every run of
# new the image's name holds nothing or the whole volume, sound, with every file whole.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

seed=${VARNOK_SEED:-$RANDOM}
RANDOM=$seed
echo "seed $seed (VARNOK_SEED=$seed bash $0 repeats the delays)"
fail() {
  echo "FAIL (seed $seed): $*" >&2
  exit 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
sleep_ms() { sleep "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))"; }

mkdir -p TREE/SUB
for i in $(seq 1 24); do head -c $((RANDOM % 4000 + 1)) /dev/urandom >"TREE/F$i.DAT"; done
for i in $(seq 1 8); do head -c $((RANDOM % 4000 + 1)) /dev/urandom >"TREE/SUB/G$i.DAT"; done
files=(TREE/*.DAT TREE/SUB/*.DAT)

# every_file_whole_or_absent IMAGE: each file of the tree reads back whole from IMAGE, or the
# volume has no such file.
every_file_whole_or_absent() {
  local file status
  for file in "${files[@]}"; do
    status=0
    "$varnok" --drive A="$1" --quiet get "$file" got.bin >/dev/null 2>get.err || status=$?
    if ((status == 0)); then
      cmp -s got.bin "$file" || fail "$what: $file is on the volume but not whole"
    else
      grep -q "no such\|not found\|No such\|there is no" get.err || fail "$what: $file: $(cat get.err)"
    fi
  done
}
sound() {
  "$varnok" --drive A="$1" --quiet check >check.out 2>&1 || fail "$what: unsound: $(cat check.out)"
}

for fs in sparta mydos; do
  "$varnok" --quiet new --force --dos "$fs" base.atr >/dev/null
  # One run each to the end: how long it takes.
  cp base.atr work.atr
  start=$(now_ms)
  "$varnok" --drive A=work.atr --quiet put -r TREE >/dev/null || fail "$fs: put -r fails on its own"
  put_span=$(($(now_ms) - start + 2))
  rm -f new.atr
  start=$(now_ms)
  "$varnok" --quiet new --dos "$fs" new.atr TREE >/dev/null || fail "$fs: new fails on its own"
  new_span=$(($(now_ms) - start + 2))
  runs=0 midway=0
  begun=$(now_ms)
  while (($(now_ms) < begun + 7000 || (midway < 3 && $(now_ms) < begun + 20000))); do
    runs=$((runs + 1))
    cp -p base.atr work.atr
    delay=$((RANDOM % put_span))
    what="$fs put -r, kill -9 after $delay ms of $put_span"
    "$varnok" --drive A=work.atr --quiet put -r TREE </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep_ms "$delay"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cmp -s work.atr base.atr || midway=$((midway + 1))
    sound work.atr
    every_file_whole_or_absent work.atr
    # new: the name holds the whole volume or nothing.
    rm -f new.atr
    delay=$((RANDOM % new_span))
    what="$fs new, kill -9 after $delay ms of $new_span"
    "$varnok" --quiet new --dos "$fs" new.atr TREE </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep_ms "$delay"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [[ -e new.atr ]]; then
      sound new.atr
      grep -qx "files ${#files[@]}" check.out || fail "$what: new.atr holds not every file: $(cat check.out)"
      every_file_whole_or_absent new.atr
    fi
  done
  echo "$fs: $runs runs of each, $midway put -r runs killed after a write"
  ((midway > 0)) || fail "$fs: no kill fell after put -r's first write"
done
echo "trees kill: all passed"
