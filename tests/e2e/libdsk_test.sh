#!/usr/bin/env bash
# Drive A: holding an ImageDisk image through LibDsk. A new image is formatted with F and gets a
# file with D; after the normal exit (E) the saved image holds it, and the next run reads it
# back with C. Then a run is killed with SIGKILL while D writes a large file: the image is the
# one saved before, byte for byte, and the next run still reads the first file from it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

image=$dir/disk.imd

exit_with_e() {
  e2e_menu_letter E
  local status
  status=$(e2e_wait_exit)
  ((status == 0)) || e2e_fail "varnok ended with status $status after E"
}

# Menu letter C into OUT in a new run of the program; OUT must equal the file IN.
read_back() {
  local in=$1 out=$2
  rm -f "$dir/$out"
  e2e_start "$dir" "$varnok --drive A=disk.imd"
  e2e_menu_letter C
  e2e_wait_for "Input filespec of output file"
  e2e_send_text "$out"
  e2e_send_enter
  e2e_wait_for "Hit a key to continue." 30
  e2e_wait_for "There were  0  errors."
  e2e_send_text k
  exit_with_e
  cmp -s "$dir/$in" "$dir/$out" || e2e_fail "$out read back from the image differs from $in"
}

head -c 3000 /dev/urandom >"$dir/small.bin"
head -c 175000 /dev/urandom >"$dir/big.bin"

# 1. F onto an image that does not exist yet: LibDsk's imd driver creates it when F returns.
e2e_start "$dir" "$varnok --drive A=disk.imd"
e2e_menu_letter f
e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
e2e_send_text y
e2e_wait_for "Any key to continue." 30
[[ $(head -c 4 "$image") == "IMD " ]] || e2e_fail "the format did not leave an ImageDisk image"
cp "$image" "$E2E_STATE/formatted.imd"

# 2. D of a small file, then E: the image saved at the exit holds it.
e2e_menu_letter D
e2e_wait_row 1 "Enter filespec to write."
e2e_send_text small.bin
e2e_send_enter
e2e_wait_for "Hit a key to continue." 30
e2e_wait_for "There were  0  errors."
e2e_send_text k
exit_with_e
cmp -s "$image" "$E2E_STATE/formatted.imd" && e2e_fail "the image was not saved at the exit"
ls "$dir" | grep -qv '^\(disk\.imd\|small\.bin\|big\.bin\)$' &&
  e2e_fail "files left beside the image: $(ls "$dir")"
read_back small.bin back.bin
cp "$image" "$E2E_STATE/saved.imd"

# 3. D of a large file, killed with SIGKILL while its sectors are being written. An image in
# memory takes them faster than a screen can be watched, so the program is held stopped and let
# run in steps of 0.2 ms until the screen shows the sectors of track 3 being written; it is
# killed where it stands. Pinned to a CPU of its own, away from this script, a step is about as
# long as asked. A run that got through every sector in one step is tried again.
cpu_list() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
mapfile -t cpus < <(cpu_list "$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)")
pin=""
if ((${#cpus[@]} >= 2)) && command -v taskset >/dev/null; then
  taskset -pc "${cpus[0]}" $$ >/dev/null
  pin="taskset -c ${cpus[-1]}"
fi
mkfifo "$E2E_STATE/never"
exec {never}<>"$E2E_STATE/never"  # nothing ever comes: read -t on it is a short sleep
pause() { read -r -t "$1" -u "$never" _ || true; }

killed_mid_write=""
for attempt in 1 2 3; do
  e2e_start "$dir" "$pin $varnok --drive A=disk.imd"
  e2e_menu_letter D
  e2e_wait_row 1 "Enter filespec to write."
  e2e_send_text big.bin
  pid=$(e2e_pid)
  kill -STOP "$pid"
  e2e_send_enter
  steps=0
  until [[ $(e2e_row 10) =~ Track\ =\ +([0-9]+) ]] && ((BASH_REMATCH[1] >= 3)); do
    ((++steps < 5000)) || e2e_fail "the write did not begin"
    kill -CONT "$pid"
    pause 0.0002
    kill -STOP "$pid"
    pause 0.04  # the terminal shows what the step drew
  done
  [[ $(e2e_screen) != *"Hit a key to continue."* ]] && killed_mid_write="at $(e2e_row 10)"
  kill -KILL "$pid"
  status=$(e2e_wait_exit)
  ((status == 128 + 9)) || e2e_fail "varnok ended with status $status, not by SIGKILL"
  cmp -s "$image" "$E2E_STATE/saved.imd" || e2e_fail "the kill changed the image"
  # The writes went to a copy beside the image, which the kill left behind.
  copies=("$dir"/disk.imd.*)
  [[ -e ${copies[0]} ]] || e2e_fail "no working copy beside the image"
  rm -f "${copies[@]}"
  [[ -n $killed_mid_write ]] && break
done
[[ -n $killed_mid_write ]] || e2e_fail "every run wrote all its sectors before it could be killed"
echo "killed $killed_mid_write" >&2

# 4. The image still opens and reads: the small file comes back from it.
read_back small.bin again.bin
echo "PASS"
