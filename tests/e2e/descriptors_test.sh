#!/usr/bin/env bash
# Both programs started with standard input, output or error closed, singly and together: every
# command of varnok's command mode (and its menu mode, which finds no terminal) on an .atr and on
# a LibDsk image, and tallier. Each run must do what the same run with all three open does: the
# same image and output files byte for byte, the same lines on the ones left open, the PC files
# it reads unchanged and nothing new beside them, and the same exit status, except that what
# prints to standard output fails to when that was closed, as a write to a closed descriptor
# does: varnok with status 1 and a message, tallier with run-time error 101. A table of commands
# with standard output closed shows those failures line by line. Then the inputs are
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

# same REFERENCE NAME CLOSED WHAT FAILED: NAME's run did what REFERENCE's did; with standard
# output closed, a run whose reference printed to it ends with status FAILED instead, and says so
# on standard error (when that is open) with a line that matches OUT_FAILURE.
same() {
  local ref=$1 name=$2 closed=$3 what=$4 failed=$5 file want printed=0
  want=$(cat "$ref/status")
  if [[ " $closed " == *" 1 "* && -s $ref/out ]]; then
    printed=1
    want=$failed
  fi
  [[ $(cat "$name/status") == "$want" ]] ||
    fail "$what with $closed closed: status $(cat "$name/status"), not $want" \
      "($(cat "$name/err" 2>/dev/null))"
  if ((printed)) && [[ " $closed " != *" 2 "* ]]; then
    grep -qE "$OUT_FAILURE" "$name/err" ||
      fail "$what with $closed closed says nothing of its standard output: $(cat "$name/err")"
  fi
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
  ((printed)) || [[ " $closed " == *" 2 "* ]] || cmp -s "$ref/err" "$name/err" ||
    fail "$what with $closed closed: standard error differs: $(cat "$name/err")"
}
OUT_FAILURE='^(varnok: .*standard output|Runtime error 101 at writing the list \().*Bad file descriptor\)?$'


# 1. varnok: every command, on both media.
runs=0
for image in disk.atr disk.imd; do
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086  # the command's words
    run ref "" "$varnok" --drive "A=$image" $command
    for closed in "${closed_sets[@]}"; do
      # shellcheck disable=SC2086
      run closed "$closed" "$varnok" --drive "A=$image" $command
      same ref closed "$closed" "varnok --drive A=$image $command" 1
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
    same ref closed "$closed" "tallier $patterns" 101
    runs=$((runs + 1))
  done
done

# 3. Standard output closed, the others open, command by command: what prints results or a list
# fails as a write to a closed descriptor, with the line it gives; the rest of its work is done
# (read's file as with standard output open).
set -f  # tallier's pattern is for tallier
while IFS='|' read -r want line program args; do
  # shellcheck disable=SC2086  # the command's words
  run closed 1 "${!program}" $args
  [[ $(cat closed/status) == "$want" ]] ||
    fail "$program $args >&-: status $(cat closed/status), not $want: $(cat closed/err)"
  grep -qxF -- "$line" closed/err || fail "$program $args >&-: $(cat closed/err)"
  runs=$((runs + 1))
done <<'EOF'
1|varnok: the result lines could not all be written to standard output: Bad file descriptor|varnok|--drive A=disk.atr verify
1|varnok: the result lines could not all be written to standard output: Bad file descriptor|varnok|--drive A=disk.atr --drive B=vol.atr --use B dir
1|varnok: the result lines could not all be written to standard output: Bad file descriptor|varnok|--drive A=disk.atr read out.bin
1|varnok: cannot write standard output: Bad file descriptor|varnok|--drive A=disk.atr read -
1|varnok: cannot write standard output: Bad file descriptor|varnok|--drive A=disk.atr --drive B=vol.atr --use B get ATXFER.COM -
1|varnok: cannot write standard output: Bad file descriptor|varnok|--drive A=disk.atr image -
1|varnok: cannot write standard output: Bad file descriptor|varnok|--help
101|Runtime error 101 at writing the list (Bad file descriptor)|tallier|*.txt
101|Runtime error 101 at writing the list (Bad file descriptor)|tallier|--version
EOF
set +f
run ref "" "$varnok" --drive A=disk.atr read out.bin
run closed 1 "$varnok" --drive A=disk.atr read out.bin
cmp -s ref/out.bin closed/out.bin || fail "read out.bin >&- did not read the file"

# 4. Inputs read only. A running program cannot be opened for writing (ETXTBSY), for root too:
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
