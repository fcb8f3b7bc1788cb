#!/usr/bin/env bash
# What Linux adds around the disks: every image is locked for the run, so a second varnok on it
# (by any name, and after a LibDsk save has put a new file in its place) stops at start-up with
# status 2 and touches nothing; C into the drive's own image is refused with error 70 and leaves
# it whole; a first F of a new image killed with SIGKILL leaves a whole image or nothing, and
# never a temporary file beside it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

format_drive_a() {
  e2e_menu_letter f
  e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
  e2e_send_text y
  e2e_wait_for "Any key to continue." 30
}

# A second varnok on the image, here under the name given: refused at once, status 2.
expect_second_refused() {
  local spec=$1 err=$E2E_STATE/second.err status=0
  timeout 10 "$varnok" --drive "A=$spec" </dev/null >/dev/null 2>"$err" || status=$?
  ((status == 2)) || e2e_fail "a second varnok on $spec ended with status $status, not 2"
  grep -q "in use by another program" "$err" || e2e_fail "no lock message for $spec: $(cat "$err")"
}

# 1. An .atr made by the first F, then locked under every name while the first varnok runs.
e2e_start "$dir" "$varnok --drive A=disk.atr"
format_drive_a
before=$(sha256sum <"$dir/disk.atr")
ln "$dir/disk.atr" "$dir/hard.atr"
ln -s disk.atr "$dir/soft.atr"
for name in disk.atr "$dir/./disk.atr" hard.atr soft.atr; do
  (cd "$dir" && expect_second_refused "$name")
done

# 2. C into the drive's own image, by another name: error 70 through the trap, then the summary.
e2e_menu_letter c
e2e_wait_for "Input filespec of output file"
e2e_send_text hard.atr
e2e_send_enter
e2e_wait_for "Error # 70"
e2e_wait_for "Hit ENTER"
e2e_send_enter
e2e_wait_for "Hit a key to continue."
[[ $(sha256sum <"$dir/disk.atr") == "$before" ]] || e2e_fail "C changed the image"
e2e_send_text " "
e2e_menu_letter e
status=$(e2e_wait_exit)
((status == 0)) || e2e_fail "E ended varnok with status $status"

# 3. A LibDsk image is saved by renaming a new file over it: the lock moves with the name.
e2e_start "$dir" "$varnok --drive A=disk.imd"
format_drive_a
[[ -f $dir/disk.imd ]] || e2e_fail "F made no disk.imd"
before=$(sha256sum <"$dir/disk.imd")
(cd "$dir" && expect_second_refused disk.imd)
(cd "$dir" && expect_second_refused imd:disk.imd)
[[ $(sha256sum <"$dir/disk.imd") == "$before" ]] || e2e_fail "the refused varnok changed the image"
e2e_stop

# 4. SIGKILL at points through the first F of a new .atr: a whole image or none, never a
#    temporary file. Where the folder takes O_TMPFILE, an early kill leaves nothing at all.
tmpfile_works=$(python3 -c 'import os,sys; os.open(sys.argv[1], os.O_TMPFILE | os.O_RDWR)' "$dir" \
  2>/dev/null && echo yes || echo no)
mkfifo "$E2E_STATE/never"
exec {never}<>"$E2E_STATE/never"
pause() { read -r -t "$1" -u "$never" _ || true; }
none_left=0
for steps in 0 1 2 3 5 8 13 21; do
  rm -f "$dir"/new.atr*
  e2e_start "$dir" "$varnok --drive A=new.atr"
  e2e_menu_letter f
  e2e_wait_for "Format drive A are you sure? (y or any other key aborts)"
  pid=$(e2e_pid)
  kill -STOP "$pid"
  e2e_send_text y
  pause 0.05
  for ((i = 0; i < steps; ++i)); do
    kill -CONT "$pid"
    pause 0.0005
    kill -STOP "$pid"
  done
  kill -KILL "$pid"
  e2e_wait_exit >/dev/null
  left=("$dir"/new.atr.*)
  [[ ! -e ${left[0]} ]] || e2e_fail "a kill after $steps steps left ${left[*]}"
  if [[ -e $dir/new.atr ]]; then
    size=$(stat -c %s "$dir/new.atr")
    ((size == 183952)) || e2e_fail "a kill after $steps steps left new.atr of $size bytes"
  else
    ((++none_left))
  fi
done
if [[ $tmpfile_works == yes ]]; then
  ((none_left > 0)) || e2e_fail "no kill came before the image was linked into place"
fi
echo "kills that left no image: $none_left of 8 (O_TMPFILE: $tmpfile_works)" >&2
echo "PASS"
