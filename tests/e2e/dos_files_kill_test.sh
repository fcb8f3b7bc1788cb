#!/usr/bin/env bash
# put, put --replace and del on an .atr of each file system, ended by kill -9 (and by SIGINT)
# after a random delay or at their first write, again and again for about 30 seconds: after
# every run check finds the volume sound (sectors marked used that no file holds are allowed
# after a kill; none after a change SIGINT stopped, which is as it was), every other file reads
# back as it was, and the file being changed is either as it was or as the command makes it,
# never anything between.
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
)
budget_ms=$((30000 / (2 * ${#cases[@]})))  # for each file system and case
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
    runs=0 killed_midway=0 stopped=0
    # The budget, and past it until three kills have fallen after a write (at most three times
    # the budget: the writes take a small part of a run).
    begun=$(now_ms)
    while (($(now_ms) < begun + budget_ms || (killed_midway < 3 && $(now_ms) < begun + 3 * budget_ms))); do
      cp -p base.atr work.atr
      signal=KILL
      ((runs % 4 == 3)) && signal=INT
      # Started as itself (not through run, whose subshell would be what the signal reaches).
      # shellcheck disable=SC2086
      "$varnok" --drive A=work.atr --quiet $command </dev/null >/dev/null 2>run.err &
      pid=$!
      # Every other run falls anywhere in the run; the SIGINTs in its last fifth, where the writes
      # are. The clock cannot aim a kill at the writes, which take a sliver of the run narrower
      # than its jitter on a busy machine: those kills come when the image shows its first write.
      if ((runs % 2 == 0)); then
        delay=$((RANDOM % span))
        when="after $delay ms of $span"
      elif [[ $signal == INT ]]; then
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
      status=0
      wait "$pid" 2>/dev/null || status=$?
      runs=$((runs + 1))
      what="$fs $name, $signal $when (status $status)"
      # 130 without the command's line: SIGINT came before the program set its handler, and its
      # default action ended the program before it did anything (once set, the handler stays
      # until the program ends).
      stopped_by_command=0
      case $status in
        0) ;;
        137) cmp -s work.atr base.atr || killed_midway=$((killed_midway + 1)) ;;
        130) grep -q "^varnok: stopped by SIGINT" run.err && stopped_by_command=1 ;;
        *) fail "$what: $(cat run.err)" ;;
      esac
      stopped=$((stopped + stopped_by_command))
      run check >check.out 2>&1 || fail "$what: check finds the volume unsound: $(cat check.out)"
      if ((status == 130)); then
        grep -qx "leaked 0" check.out || fail "$what: SIGINT left leaked sectors: $(cat check.out)"
        $before || fail "$what: SIGINT stopped the change but it is not as before"
      elif ((status == 0)); then
        $after || fail "$what: the command finished but its change is not there"
      else
        $after || $before || fail "$what: the file being changed is neither as before nor after"
      fi
      for keep in keep1 keep2; do
        same "${keep^^}.BIN" "$keep.bin" || fail "$what: ${keep^^}.BIN changed"
      done
      [[ $name == replace ]] || same OLD.BIN old.bin || fail "$what: OLD.BIN changed"
      [[ $name == del ]] || same GONE.BIN gone.bin || fail "$what: GONE.BIN changed"
    done
    echo "$fs $name: $runs runs, $killed_midway killed after a write, $stopped stopped by SIGINT"
    ((killed_midway > 0)) || fail "$fs $name: no kill fell after the first write ($runs runs)"
  done
done
echo "dos files kill: all passed"
