#!/usr/bin/env bash
# Both programs started with standard input, output or error closed, singly and together: every
# command of varnok's command mode (and its menu mode, which finds no terminal) on an .atr and on
# a LibDsk image, and tallier. Each run must do what the same run with all three open does: the
# same exit status, the same image and output files byte for byte, the same lines on the ones
# left open, the PC files it reads unchanged and nothing new beside them. Then the inputs are
# shown to be opened for reading only: a PC file that is a running program (which the system
# refuses to open for writing) is written to the disk, restored and used as a data file.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

data_dir=$(dirname "$varnok")/data
mkdir fixtures

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The fixtures every run starts from: a data disk on each medium, a PC file to write, an image to
# restore and the data files in the current directory, where sparta and mydos look first.
head -c 5000 /dev/urandom >fixtures/src.bin
head -c 183936 /dev/urandom >fixtures/src.xfd
cp "$data_dir"/sp.dat "$data_dir"/md1x.dat "$data_dir"/md2x.dat fixtures/
for image in disk.atr disk.imd; do
  (cd fixtures && "$varnok" --drive "A=$image" format >/dev/null &&
    "$varnok" --drive "A=$image" write src.bin >/dev/null) || fail "cannot make fixtures/$image"
done
# A MyDOS volume in drive B: for the DOS-file commands (no SpartaDOS: its entries carry the time).
(cd fixtures && "$varnok" --drive A=vol.atr format >/dev/null &&
  "$varnok" --drive A=vol.atr mydos >/dev/null) || fail "cannot make fixtures/vol.atr"
printf 'tallied\n' >fixtures/a.txt
head -c 70000 /dev/urandom >fixtures/b.bin
inputs=(src.bin src.xfd sp.dat md1x.dat md2x.dat a.txt b.bin)

commands=(
  "write src.bin" "--verbose write src.bin" "read out.bin" "read -" "verify" "verify 20"
  "format" "image out.atr" "image out.xfd" "restore src.xfd" "restore src.xfd --format"
  "sparta" "mydos" "drives" ""
)
for command in info dir check "put src.bin" "get ATXFER.COM out.com" "get ATXFER.COM -" \
  "del ATXFER.COM" "mkdir SUB"; do
  commands+=("--drive B=vol.atr --use B $command")
done
closed_sets=("0" "1" "2" "0 1" "0 2" "1 2" "0 1 2")

# run NAME CLOSED COMMAND...: COMMAND in a fresh copy of the fixtures, with the descriptors in
# CLOSED closed and the others on /dev/null (0), out (1) and err (2); the exit status goes to
# status. Every run is made in the same folder (tallier names it), then moved to NAME/.
run() {
  local name=$1 closed=$2 status=0
  shift 2
  rm -rf "$name" current
  cp -r fixtures current
  local redirections="" fd
  for fd in 0 1 2; do
    if [[ " $closed " == *" $fd "* ]]; then
      redirections+=" $fd>&-"
    else
      case $fd in
        0) redirections+=" </dev/null" ;;
        1) redirections+=" >out" ;;
        2) redirections+=" 2>err" ;;
      esac
    fi
  done
  (cd current && eval '"$@"' "$redirections") || status=$?
  echo "$status" >current/status
  mv current "$name"
}

# The same bytes; an ImageDisk image names the time it was saved in its first line, which is left
# out.
same_file() {
  if [[ $1 == *.imd ]]; then
    cmp -s <(tail -n +2 "$1") <(tail -n +2 "$2")
  else
    cmp -s "$1" "$2"
  fi
}

# same REFERENCE NAME CLOSED WHAT: NAME's run did what REFERENCE's did.
same() {
  local ref=$1 name=$2 closed=$3 what=$4 file
  [[ $(cat "$name/status") == $(cat "$ref/status") ]] ||
    fail "$what with $closed closed: status $(cat "$name/status"), not $(cat "$ref/status")" \
      "($(cat "$name/err" 2>/dev/null))"
  for file in "${inputs[@]}"; do
    cmp -s "fixtures/$file" "$name/$file" || fail "$what with $closed closed changed $file"
  done
  # Every file the reference run has (the image, what it made), and no other.
  [[ $(cd "$name" && ls -A | grep -vxE 'out|err|status') == \
    $(cd "$ref" && ls -A | grep -vxE 'out|err|status') ]] ||
    fail "$what with $closed closed left other files: $(ls -A "$name")"
  for file in $(cd "$ref" && ls -A | grep -vxE 'out|err|status'); do
    same_file "$ref/$file" "$name/$file" || fail "$what with $closed closed: $file differs"
  done
  [[ " $closed " == *" 1 "* ]] || cmp -s "$ref/out" "$name/out" ||
    fail "$what with $closed closed: standard output differs: $(cat "$name/out")"
  [[ " $closed " == *" 2 "* ]] || cmp -s "$ref/err" "$name/err" ||
    fail "$what with $closed closed: standard error differs: $(cat "$name/err")"
}

# 1. varnok: every command, on both media.
runs=0
for image in disk.atr disk.imd; do
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086  # the command's words
    run ref "" "$varnok" --drive "A=$image" $command
    for closed in "${closed_sets[@]}"; do
      # shellcheck disable=SC2086
      run closed "$closed" "$varnok" --drive "A=$image" $command
      same ref closed "$closed" "varnok --drive A=$image $command"
      runs=$((runs + 1))
    done
  done
done
# The reference runs did their work: a good sign that the comparison compares something.
run ref "" "$varnok" --drive A=disk.atr format
[[ $(cat ref/status) == 0 ]] && ! same_file ref/disk.atr fixtures/disk.atr ||
  fail "format changed nothing in the reference run"

# 2. tallier: a list of the files, and a list whose first name is missing.
for patterns in "*.txt b.bin" "missing.txt *.dat"; do
  # shellcheck disable=SC2086
  run ref "" "$tallier" $patterns
  grep -q "Checksum Total" ref/out || fail "tallier $patterns: $(cat ref/out)"
  for closed in "${closed_sets[@]}"; do
    # shellcheck disable=SC2086
    run closed "$closed" "$tallier" $patterns
    same ref closed "$closed" "tallier $patterns"
    runs=$((runs + 1))
  done
done

# 3. Inputs read only. A running program cannot be opened for writing (ETXTBSY), for root too:
# padded to the size of an image it still runs, and serves as the image of restore, the PC file
# of write and SpartaDOS's data file.
rm -rf busy
mkdir busy
cd busy
# Padded without a pipe: under pipefail, the writer a short head leaves behind ends in SIGPIPE.
cp /bin/sleep busy.xfd
truncate -s 183936 busy.xfd
head -c 100000 busy.xfd >busy.bin
cp /bin/sleep SP.DAT
chmod +x busy.xfd busy.bin SP.DAT
cp busy.xfd before.xfd
pids=()
for program in busy.xfd busy.bin SP.DAT; do
  "./$program" 600 &
  pids+=($!)
done
trap 'kill "${pids[@]}" 2>/dev/null || true; _e2e_cleanup' EXIT
writable() { (: >>"$1") 2>/dev/null; }
for program in busy.xfd busy.bin SP.DAT; do
  for _ in $(seq 100); do
    writable "$program" || break
    sleep 0.05
  done
  writable "$program" && fail "a running program's file $program opens for writing: no test"
done
"$varnok" --drive A=disk.atr restore busy.xfd --format >out 2>err ||
  fail "restore of a running program's file: $(cat err)"
grep -qx "errors 0" out || fail "restore: $(cat out)"
"$varnok" --drive A=disk.atr image back.xfd >/dev/null 2>err || fail "image: $(cat err)"
cmp back.xfd before.xfd || fail "restore did not copy the image"
"$varnok" --drive A=disk.atr write busy.bin >out 2>err ||
  fail "write of a running program's file: $(cat err)"
grep -qx "bytes 100000" out || fail "write: $(cat out)"
"$varnok" --drive A=disk.atr read back.bin >/dev/null 2>err || fail "read: $(cat err)"
cmp back.bin busy.bin || fail "the file read back differs"
"$varnok" --drive A=disk.atr sparta >out 2>err ||
  fail "sparta from a running program's file: $(cat err)"
grep -qx "sectors 108" out || fail "sparta: $(cat out)"
cmp busy.xfd before.xfd || fail "an input changed"
kill "${pids[@]}"
echo "descriptors: $runs runs with closed descriptors, all passed"
