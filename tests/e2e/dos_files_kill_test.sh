#!/usr/bin/env bash
# put, put --replace, del, mkdir and ren on an .atr of each file system, ended by kill -9, SIGINT,
# SIGTERM, SIGHUP or SIGQUIT after a random delay (a kill -9 also at the first write), again and again for about 40 seconds: after
# every run check finds the volume sound (sectors marked used that no file holds are allowed
# after a kill -9; none after the other signals, which stop the change and give it back whole
# before SIGTERM, SIGHUP and SIGQUIT end the program), every other file reads back as it was,
# and the entry being changed is either as it was or as the command makes it, never anything
# between (as it was when the command's line says the signal stopped it). Now and then a second
# SIGTERM follows at once, which must not cut the giving back short.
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
# same ATARI-PATH PCFILE: the Atari file holds exactly the bytes of PCFILE.
same() { rm -f got.bin && run get "$1" got.bin >/dev/null 2>&1 && cmp -s got.bin "$2"; }
absent() { ! run get "$1" got.bin >/dev/null 2>err && grep -q "$1" err; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
is_dir() { run dir | grep -q "^dir  $1 "; }
# renamed OLD NEW PCFILE: NEW holds PCFILE's bytes and OLD is gone.
renamed() { same "$2" "$3" && absent "$1"; }
no_dir() { ! run dir | grep -q " $1 "; }
ulimit -c 0  # SIGQUIT's default action would leave a core file
# Until work.atr is written (its time past base.atr's, which it was copied with) or the program
# PID has ended, 10 s at most; builtins alone, so that it sees the write within microseconds.
watch_first_write() {
  local stat limit=$((SECONDS + 10))
  until [[ work.atr -nt base.atr ]] || ((SECONDS > limit)); do
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 0  # (bash may have reaped it)
    [[ ${stat##*) } != Z* ]] || return 0
  done
}

head -c 3000 /dev/urandom >keep1.bin
head -c 40000 /dev/urandom >keep2.bin
head -c 20000 /dev/urandom >old.bin
head -c 15000 /dev/urandom >gone.bin
head -c 60000 /dev/urandom >new.bin
"$varnok" --drive A=formatted.atr --quiet format >/dev/null

# case NAME | the command | the state it leaves (a test that holds once it has run) | the state
# before (a test that holds while it has not)
cases=(
  "put|put new.bin NEW.BIN|same NEW.BIN new.bin|absent NEW.BIN"
  "replace|put new.bin OLD.BIN --replace|same OLD.BIN new.bin|same OLD.BIN old.bin"
  "del|del GONE.BIN|absent GONE.BIN|same GONE.BIN gone.bin"
  "mkdir|mkdir SUB|is_dir SUB|no_dir SUB"
  "ren|ren OLD.BIN RENAMED.BIN|renamed OLD.BIN RENAMED.BIN old.bin|renamed RENAMED.BIN OLD.BIN old.bin"
)
budget_ms=$((40000 / (2 * ${#cases[@]})))  # for each file system and case
# Every other run is a kill -9; the signals varnok stops at take their turns in between.
signals=(KILL INT KILL TERM KILL HUP KILL QUIT)
declare -A signal_status=([INT]=130 [TERM]=143 [HUP]=129 [QUIT]=131)
all_seconds=0
set -m  # the command in the background gets SIGINT as a foreground one would
for fs in mydos sparta; do
  cp formatted.atr base.atr
  "$varnok" --drive A=base.atr --quiet "$fs" >/dev/null
  for name in keep1 old gone keep2; do
    "$varnok" --drive A=base.atr --quiet put "$name.bin" "${name^^}.BIN" >/dev/null
  done
  for entry in "${cases[@]}"; do
    IFS='|' read -r name command after before <<<"$entry"
    # One run to the end: how long it takes, and that it does what the states say.
    cp base.atr work.atr
    start=$(now_ms)
    # shellcheck disable=SC2086
    run $command >/dev/null 2>&1 || fail "$fs $name: the command fails on its own"
    span=$(($(now_ms) - start + 5))
    $after || fail "$fs $name: the finished command did not leave its state"
    runs=0 killed_midway=0 stopped=0 seconds=0
    # The budget, and past it until three kills have fallen after a write (at most three times
    # the budget: the writes take a small part of a run). mkdir and ren write their few sectors
    # at the very end of their run: no kill need fall there.
    kills_wanted=3
    [[ $name == mkdir || $name == ren ]] && kills_wanted=0
    begun=$(now_ms)
    while (($(now_ms) < begun + budget_ms || (killed_midway < kills_wanted && $(now_ms) < begun + 3 * budget_ms))); do
      cp -p base.atr work.atr
      signal=${signals[runs % ${#signals[@]}]}
      # Emptied first: a signal that falls before the child's redirection would leave the last
      # run's lines in it.
      : >run.err
      # Started as itself (not through run, whose subshell would be what the signal reaches).
      # shellcheck disable=SC2086
      "$varnok" --drive A=work.atr --quiet $command </dev/null >/dev/null 2>run.err &
      pid=$!
      # One run in two falls anywhere in the run; the others where the writes are: the signals
      # varnok stops at in its last fifth, a kill -9 when the image shows its first write (the
      # clock cannot aim it there: the writes take a sliver of the run narrower than its jitter
      # on a busy machine).
      if ((RANDOM % 2 == 0)); then
        delay=$((RANDOM % span))
        when="after $delay ms of $span"
      elif [[ $signal != KILL ]]; then
        delay=$((span * 4 / 5 + RANDOM % (span / 5 + 1)))
        when="after $delay ms of $span"
      else
        delay=""
        when="at the first write seen"
      fi
      if [[ -n $delay ]]; then
        sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
      else
        watch_first_write "$pid"
      fi
      kill -s "$signal" "$pid" 2>/dev/null || true
      # Now and then a second signal at once: it ends the program, but only once the change is
      # given back (or made).
      second=0
      if [[ $signal == TERM || $signal == HUP ]] && ((RANDOM % 2 == 0)); then
        second=1
        kill -s TERM "$pid" 2>/dev/null || true
      fi
      status=0
      wait "$pid" 2>/dev/null || status=$?
      runs=$((runs + 1))
      what="$fs $name, $signal $when (status $status)"
      # 128 + the number without the command's line: the signal came before the command's run
      # (at its default action before the program took it, or ending the program before it did
      # anything) or after it (the change made).
      stopped_by_command=0
      if ((status == 137)); then
        cmp -s work.atr base.atr || killed_midway=$((killed_midway + 1))
      elif ((status != 0 && status != signal_status[$signal] && !(second && status == 143))); then
        fail "$what: $(cat run.err)"
      fi
      grep -q "^varnok: stopped by SIG$signal after " run.err && stopped_by_command=1
      grep -q "^varnok: stopped by SIG" run.err && ((stopped_by_command == 0)) &&
        fail "$what: the stop names another signal: $(cat run.err)"
      stopped=$((stopped + stopped_by_command))
      [[ $signal == INT ]] || seconds=$((seconds + stopped_by_command))
      run check >check.out 2>&1 || fail "$what: check finds the volume unsound: $(cat check.out)"
      ((status == 137)) || grep -qx "leaked 0" check.out ||
        fail "$what: the signal left leaked sectors: $(cat check.out)"
      if ((stopped_by_command)); then
        $before || fail "$what: the signal stopped the change but it is not as before"
      elif ((status == 0)) || grep -q "could no longer be undone; it is made" run.err; then
        $after || fail "$what: the command finished but its change is not there"
      else
        $after || $before || fail "$what: the entry being changed is neither as before nor after"
      fi
      for keep in keep1 keep2; do
        same "${keep^^}.BIN" "$keep.bin" || fail "$what: ${keep^^}.BIN changed"
      done
      [[ $name == replace || $name == ren ]] || same OLD.BIN old.bin || fail "$what: OLD.BIN changed"
      [[ $name == del ]] || same GONE.BIN gone.bin || fail "$what: GONE.BIN changed"
    done
    echo "$fs $name: $runs runs, $killed_midway killed after a write, $stopped stopped by a" \
      "signal ($seconds of them by SIGTERM, SIGHUP or SIGQUIT)"
    ((kills_wanted == 0 || killed_midway > 0)) ||
      fail "$fs $name: no kill fell after the first write ($runs runs)"
    all_seconds=$((all_seconds + seconds))
  done
done
# A change is short beside the program's start (del above all): not every case meets a stop.
((all_seconds > 0)) || fail "SIGTERM, SIGHUP and SIGQUIT never stopped a change"
echo "dos files kill: all passed"
