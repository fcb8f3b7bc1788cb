#!/usr/bin/env bash
# Several operands and wildcards through the real program, on an .atr of each file system: put
# of several PC files into a directory, get of a pattern into a folder, del of a pattern, dir of
# a pattern and of the whole tree; then del with a wildcard ended by kill -9 at random moments
# (and at its first write), again and again: after every run check finds the volume sound (at
# most leaked sectors), every file the pattern selects is whole or absent, and the others are
# whole.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

seed=${VARNOK_SEED:-$RANDOM}
RANDOM=$seed
echo "seed $seed (VARNOK_SEED=$seed bash $0 repeats the delays)"

fail() {
  echo "FAIL (seed $seed): $*" >&2
  exit 1
}
run() { "$varnok" --drive A=work.atr --quiet "$@" </dev/null; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

for n in 1 2 3 4 5; do head -c $((n * 4000)) /dev/urandom >"b25$n.dat"; done
head -c 3000 /dev/urandom >keep.dat
head -c 200 /dev/urandom >bb.dat
"$varnok" --drive A=formatted.atr --quiet format >/dev/null

for fs in mydos sparta; do
  cp formatted.atr work.atr
  run "$fs" >/dev/null
  run mkdir SUB >/dev/null
  # put of several: a block each, in the order given.
  e2e_run 0 "$varnok" --drive A=work.atr --quiet put b251.dat b252.dat b253.dat b254.dat b255.dat \
    keep.dat bb.dat SUB
  [[ $(grep -c '^file /SUB/' out) == 7 ]] || fail "$fs: put gave no block per file: $(cat out)"
  e2e_expect_line out "file /SUB/B253.DAT"
  e2e_expect_line out "bytes 12000"
  # A pattern that selects nothing is an error naming it; nothing is written.
  cp work.atr base.atr
  e2e_run 1 "$varnok" --drive A=work.atr --quiet del 'SUB/X*.DAT'
  e2e_expect_file err "varnok: 'SUB/X*.DAT' selects no file in /SUB"
  cmp -s work.atr base.atr || fail "$fs: a refused del changed the image"
  # get of a pattern: the files it selects, whole, into the folder named last.
  rm -rf got && mkdir got
  e2e_run 0 "$varnok" --drive A=work.atr --quiet get 'SUB/B25?.DAT' got
  for n in 1 2 3 4 5; do cmp -s "got/B25$n.DAT" "b25$n.dat" || fail "$fs: got/B25$n.DAT differs"; done
  [[ ! -e got/BB.DAT && ! -e got/KEEP.DAT ]] || fail "$fs: get took a file the pattern does not select"
  # dir of a pattern, and of the tree.
  e2e_run 0 "$varnok" --drive A=work.atr dir 'SUB/B*.DAT'
  [[ $(grep -c '^file ' out) == 6 ]] || fail "$fs: dir SUB/B*.DAT: $(cat out)"
  e2e_run 0 "$varnok" --drive A=work.atr dir -r
  e2e_expect_line out "directory /"
  e2e_expect_line out "directory /SUB"
  [[ $(grep -c '^free ' out) == 1 ]] || fail "$fs: dir -r: $(cat out)"

  # del with a wildcard, killed.
  cp work.atr base.atr
  run del 'SUB/B25*' >/dev/null 2>&1 && fail "$fs: B25* selects the names without an extension only"
  start=$(now_ms)
  run del 'SUB/B25*.DAT' >run.out 2>&1 || fail "$fs: del of the pattern fails on its own: $(cat run.out)"
  span=$(($(now_ms) - start + 5))
  for n in 1 2 3 4 5; do
    ! run get "SUB/B25$n.DAT" got.bin >/dev/null 2>&1 || fail "$fs: SUB/B25$n.DAT is still there"
  done
  runs=0 midway=0
  begun=$(now_ms)
  while (($(now_ms) < begun + 8000 || (midway < 3 && $(now_ms) < begun + 24000))); do
    cp -p base.atr work.atr
    "$varnok" --drive A=work.atr --quiet del 'SUB/B25*.DAT' </dev/null >/dev/null 2>&1 &
    pid=$!
    if ((RANDOM % 2 == 0)); then
      delay=$((RANDOM % span))
      sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    else
      limit=$((SECONDS + 10))
      until [[ work.atr -nt base.atr ]] || ((SECONDS > limit)); do
        read -r stat 2>/dev/null <"/proc/$pid/stat" || break
        [[ ${stat##*) } != Z* ]] || break
      done
    fi
    kill -9 "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    ((status == 0 || status == 137)) || fail "$fs: del ended with $status"
    runs=$((runs + 1))
    cmp -s work.atr base.atr || midway=$((midway + 1))
    run check >check.out 2>&1 || fail "$fs: check finds the volume unsound after a kill: $(cat check.out)"
    for n in 1 2 3 4 5; do
      rm -f got.bin
      if run get "SUB/B25$n.DAT" got.bin >/dev/null 2>&1; then
        cmp -s got.bin "b25$n.dat" || fail "$fs: SUB/B25$n.DAT is there but not whole"
      fi
    done
    for keep in keep bb; do
      run get "SUB/${keep^^}.DAT" got.bin >/dev/null 2>&1 && cmp -s got.bin "$keep.dat" ||
        fail "$fs: SUB/${keep^^}.DAT changed"
    done
  done
  echo "$fs del with a wildcard: $runs runs, $midway killed after a write"
  ((midway > 0)) || fail "$fs: no kill fell after the first write ($runs runs)"
done
echo "dos wildcards: all passed"
