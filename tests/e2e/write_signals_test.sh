#!/usr/bin/env bash
# Signals around the command mode's writes. Past the file-size limit (ulimit -f) a write fails
# with a message instead of SIGXFSZ ending the program, for varnok's every drive and for tallier.
# Every signal that saves the images, sent again and again at random moments of a restore or a
# first format of a LibDsk image (its save included), and of many short commands run several at
# once, ends varnok by that signal with the image whole: the old one, or one holding the sectors
# written so far; no crash, nothing left beside it. A standard output whose reader has gone stops the command before its next sector,
# images saved, exit 1 with a message; a standard error whose reader has gone stops nothing.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

mkdir disk
ulimit -c 0  # SIGQUIT's default action would leave a core file

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

head -c 183936 /dev/urandom >random.xfd
(cd disk && "$varnok" --drive A=disk.imd format >/dev/null && "$varnok" --drive A=disk.atr \
  format >/dev/null && "$varnok" --drive A=disk.imd image ../formatted.xfd >/dev/null) ||
  fail "cannot make the fixtures"
mv disk/disk.imd formatted.imd
mv disk/disk.atr formatted.atr
head -c 175000 /dev/urandom >big.bin

# Nothing but the image (if any) beside it in disk/.
nothing_beside() {
  local left
  left=$(ls -A disk | grep -vxE "$1" || true)
  [[ -z $left ]] || fail "$2: left beside the image: $left"
}

# The image in disk/ holds the first sectors of random.xfd and, from the first one that differs,
# the formatted disk's sectors: the old image, the new one, or a restore stopped between sectors.
restored_prefix() {
  local image=$1 what=$2 at sector_start
  "$varnok" --drive "A=disk/$image" image disk-now.xfd >/dev/null 2>disk-now.err ||
    fail "$what: the image does not read back whole: $(cat disk-now.err)"
  at=$({ cmp disk-now.xfd random.xfd || true; } | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
  [[ -n $at ]] || return 0  # all of it restored
  # Sectors 1-3 keep 128 bytes, the others 256.
  if ((at <= 384)); then
    sector_start=$(((at - 1) / 128 * 128))
  else
    sector_start=$((384 + (at - 1 - 384) / 256 * 256))
  fi
  cmp -s -i "$sector_start" disk-now.xfd formatted.xfd ||
    fail "$what: the image is neither old nor new nor a restored prefix (first new byte $at)"
}

# 1. SIGXFSZ: ignored from the start, so that each write past the limit is a failure reported.
cp formatted.atr disk/disk.atr
status=0
(ulimit -f 100 && exec "$varnok" --drive A=disk/disk.atr image disk/out.atr) >out 2>err ||
  status=$?
((status == 1)) || fail "image past the file-size limit: status $status, $(cat err)"
grep -qx "varnok: cannot write disk/out.atr: Disk full" err || fail "image: $(cat err)"
rm -f disk/out.atr disk/disk.atr
# A LibDsk image saved past the limit keeps what it held, and its working copy goes.
cp formatted.imd disk/disk.imd
status=0
(ulimit -f 100 && exec "$varnok" --drive A=disk/disk.imd restore random.xfd) >out 2>err ||
  status=$?
((status == 1)) || fail "a LibDsk save past the file-size limit: status $status, $(cat err)"
grep -q "^varnok: The image .*disk.imd was not saved: .*It keeps what it held before\.$" err ||
  fail "LibDsk save: $(cat err)"
cmp -s disk/disk.imd formatted.imd || fail "a failed LibDsk save changed the image"
nothing_beside 'disk.imd' "a LibDsk save past the file-size limit"
# tallier's list past the limit is a failed write of the list.
mkdir -p many
for n in $(seq 100); do echo "$n" >"many/file$n.txt"; done
status=0
(cd many && ulimit -f 1 && exec "$tallier" '*.txt') >"$dir/list" 2>err || status=$?
((status == 101)) || fail "tallier past the file-size limit: status $status, $(cat err)"
grep -q "^Runtime error 101 at writing the list (File too large)" err || fail "tallier: $(cat err)"

# 2. The signals that save the images, at random moments of a LibDsk restore onto a
# formatted image and of a first format of a missing one, until the deadline.
signals=(QUIT TERM HUP INT)
declare -A signal_status=([QUIT]=131 [TERM]=143 [HUP]=129 [INT]=130)
time_run() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  echo $(((${EPOCHREALTIME/./} - ${start/./}) / 1000))  # ms
}
cp formatted.imd disk/disk.imd
restore_ms=$(time_run "$varnok" --drive A=disk/disk.imd restore random.xfd)
rm -f disk/disk.imd
format_ms=$(time_run "$varnok" --drive A=disk/disk.imd format)
deadline=$((SECONDS + 20))
runs=0 signalled=0
set -m  # the background command gets SIGINT and SIGQUIT as a foreground one would
while ((SECONDS < deadline)); do
  sig=${signals[runs % ${#signals[@]}]}
  if ((runs % 2 == 0)); then
    cp formatted.imd disk/disk.imd
    command=(restore "$dir/random.xfd")
    ms=$restore_ms
  else
    rm -f disk/disk.imd
    command=(format)
    ms=$format_ms
  fi
  (cd disk && exec "$varnok" --drive A=disk.imd "${command[@]}") >out 2>err &
  pid=$!
  # Anywhere from the start to a little past the end of the run it would have made.
  us=$(((RANDOM * 32768 + RANDOM) % ((ms + 2) * 1200)))
  sleep "$((us / 1000000)).$(printf '%06d' $((us % 1000000)))"
  kill -s "$sig" "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  what="SIG$sig during ${command[0]} (run $runs)"
  ((status == 0 || status == signal_status[$sig])) ||
    fail "$what: status $status: $(cat err)"
  ((status == 0)) || signalled=$((signalled + 1))
  nothing_beside 'disk.imd' "$what"
  if [[ ${command[0]} == restore ]]; then
    restored_prefix disk.imd "$what"
  elif [[ -e disk/disk.imd ]]; then
    # A first format stopped between tracks: the tracks after it are not there yet.
    check=0
    "$varnok" --drive A=disk/disk.imd verify >/dev/null 2>err || check=$?
    ((check <= 1)) || fail "$what: the new image does not open: $(cat err)"
  fi
  runs=$((runs + 1))
done
set +m
((signalled > 0)) || fail "no run was ended by a signal in $runs runs"
echo "signals: $signalled of $runs runs ended by a signal" >&2

# 2b. Short commands (mydos, a few milliseconds) on LibDsk images, eight at once, each sent
# SIGTERM or SIGHUP at a random moment of its run: the signal often comes while the program is
# inside malloc, where the image save must not run (it once broke the heap and ended in SIGABRT,
# leaving its working copy; about one run in two thousand). Each run ends with status 0 or the
# signal's, nothing beside its image, and every sector of the image the old one or the new one.
cp formatted.imd mydos-done.imd
"$varnok" --drive A=mydos-done.imd mydos >/dev/null || fail "mydos on a formatted image"
"$varnok" --drive A=mydos-done.imd image mydos-done.xfd >/dev/null || fail "reading mydos back"
# An .imd begins with a comment that holds the time it was written, up to a byte 1Ah.
LC_ALL=C IFS= read -r -d $'\032' imd_comment <mydos-done.imd || true
imd_body=$((${#imd_comment} + 1))
# The sectors (from 0) in which the two images differ, from cmp -l's byte numbers.
differing_sectors() {
  { cmp -l "$1" "$2" || true; } |
    awk '{ p = $1; print (p <= 384) ? int((p - 1) / 128) : 3 + int((p - 385) / 256) }' | sort -u
}
mydos_runs() {
  local lane=$1 runs=0 signalled=0 sig status pid us what left
  mkdir -p "$dir/lane$lane"
  cd "$dir/lane$lane"
  while ((SECONDS < short_deadline)); do
    sig=${short_signals[(runs + lane) % 2]}
    cp "$dir/formatted.imd" d.imd
    "$varnok" --drive A=d.imd mydos >/dev/null 2>err &
    pid=$!
    us=$(((RANDOM * 32768 + RANDOM) % 6000))
    sleep "0.$(printf '%06d' "$us")"
    kill -s "$sig" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    what="lane $lane, SIG$sig during mydos (run $runs)"
    ((status == 0 || status == signal_status[$sig])) || fail "$what: status $status: $(cat err)"
    ((status == 0)) || signalled=$((signalled + 1))
    left=$(ls -A | grep -vxE 'd.imd|err|now.xfd' || true)
    [[ -z $left ]] || fail "$what: left beside the image: $left"
    runs=$((runs + 1))
    # The old image or the whole new one at a glance; anything else sector by sector.
    cmp -s d.imd "$dir/formatted.imd" && continue
    cmp -s -i "$imd_body" d.imd "$dir/mydos-done.imd" && continue
    "$varnok" --drive A=d.imd image now.xfd >/dev/null 2>err ||
      fail "$what: the image does not read back whole: $(cat err)"
    [[ -z $(comm -12 <(differing_sectors now.xfd "$dir/formatted.xfd") \
      <(differing_sectors now.xfd "$dir/mydos-done.xfd")) ]] ||
      fail "$what: a sector is neither the old one nor the new one"
  done
  echo "$runs $signalled"
}
short_signals=(TERM HUP)
short_deadline=$((SECONDS + 20))
lanes=()
for lane in 1 2 3 4 5 6 7 8; do
  mydos_runs "$lane" >"lane$lane.out" 2>"lane$lane.err" &  # bash's notes of killed runs: noise
  lanes+=($!)
done
for lane in "${!lanes[@]}"; do
  wait "${lanes[lane]}" || fail "short runs: $(grep -h '^FAIL' lane*.err)"
done
read -r short_runs short_signalled < <(awk '{ r += $1; s += $2 } END { print r, s }' lane*.out)
((short_signalled > 0)) || fail "no short run was ended by a signal in $short_runs runs"
echo "signals: $short_signalled of $short_runs short runs, 8 at once, ended by a signal" >&2

# 3. A pipe whose reader has gone. Opened with a reader, then the reader closed: every write to
# gone/ fails with EPIPE from the start.
mkfifo gone
exec {reader}<>gone
exec {broken}>gone
exec {reader}<&-
# Standard output gone: the restore stops before its first sector and writes nothing.
cp formatted.imd disk/disk.imd
status=0
"$varnok" --drive A=disk/disk.imd restore random.xfd >&"$broken" 2>err || status=$?
((status == 1)) || fail "restore with standard output gone: status $status, $(cat err)"
grep -qx "varnok: stopped after 0 of 720: standard output is closed (its reader has gone); the \
sectors after it are as they were" err || fail "restore with standard output gone: $(cat err)"
cmp -s disk/disk.imd formatted.imd || fail "a restore stopped before its first sector wrote"
# Standard error gone: the progress lines are lost, the restore goes on to the end.
status=0
"$varnok" --verbose --drive A=disk/disk.imd restore random.xfd >out 2>&"$broken" || status=$?
((status == 0)) || fail "restore with standard error gone: status $status"
grep -qx "sectors 720" out || fail "restore with standard error gone: $(cat out)"
restored_prefix disk.imd "restore with standard error gone"
cmp -s disk-now.xfd random.xfd || fail "restore with standard error gone did not restore it all"
nothing_beside 'disk.imd' "restore with standard error gone"
# Results that cannot be written fail the command.
status=0
"$varnok" --drive A=disk/disk.imd verify >&"$broken" 2>err || status=$?
((status == 1)) || fail "verify with standard output gone: status $status"
grep -q "^varnok: stopped after 1 of 720: standard output is closed" err ||
  fail "verify: $(cat err)"  # (verify asks after each sector)
status=0
"$varnok" --drive A=disk/disk.imd drives >&"$broken" 2>err || status=$?
((status == 1)) || fail "drives with standard output gone: status $status"
grep -qx "varnok: the result lines could not all be written to standard output: Broken pipe" err ||
  fail "drives: $(cat err)"

# 4. The reader goes in the middle: read - into head, and a restore's progress and results into
# head -1 (on an .atr and on a LibDsk image), a few times each.
for image in disk.atr disk.imd; do
  rm -f disk/*
  cp "formatted.${image#*.}" "disk/$image"
  "$varnok" --drive "A=disk/$image" write big.bin >/dev/null
  cp "disk/$image" "written.${image#*.}"
  status=0
  "$varnok" --drive "A=disk/$image" read - 2>err | head -c 10 >ten || status=${PIPESTATUS[0]}
  ((status == 1)) || fail "read - | head -c 10 on $image: status $status, $(cat err)"
  cmp -s ten <(head -c 10 big.bin) || fail "read - | head -c 10 on $image: other bytes"
  grep -Eq "^varnok: (cannot write standard output: Broken pipe|stopped after [0-9]+ of 684: standard output is closed)" err ||
    fail "read - | head -c 10 on $image: $(cat err)"
  cmp -s "disk/$image" "written.${image#*.}" || fail "read - | head changed $image"
  nothing_beside "$image" "read - | head on $image"
  stopped=0
  for attempt in 1 2 3 4 5; do
    cp "formatted.${image#*.}" "disk/$image"
    status=0
    "$varnok" --verbose --drive "A=disk/$image" restore random.xfd 2>&1 | head -1 >line ||
      status=${PIPESTATUS[0]}
    what="restore 2>&1 | head -1 on $image, attempt $attempt"
    [[ $(cat line) == "track 0 done, 18 of 720" ]] || fail "$what: the first line is $(cat line)"
    ((status <= 1)) || fail "$what: status $status"
    ((status == 0)) || stopped=$((stopped + 1))
    nothing_beside "$image" "$what"
    restored_prefix "$image" "$what"
  done
  ((stopped > 0)) || fail "restore | head -1 on $image ran to its end every time"
done
echo "write signals: all passed"
