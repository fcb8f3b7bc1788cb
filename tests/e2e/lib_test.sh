#!/usr/bin/env bash
# lib.sh itself: a test's state (its folders and its tmux session) stays while a child forked
# from the test is ended by a signal before its exec, where bash runs the EXIT trap the child
# inherited; it goes when the test's own shell ends, by exit or by a signal.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

touch kept
e2e_start "$dir" "sleep 600"
# Killed at once, a child mostly takes the signal while bash in it still holds the test's trap:
# twenty children a signal make one that runs it all but certain.
set -m  # each child in a process group of its own, taking SIGINT as a foreground command does
for sig in TERM HUP INT; do
  for _ in $(seq 20); do
    (cd "$dir" && exec sleep 30) &
    child=$!
    kill -s "$sig" "$child"
    wait "$child" || true
    [[ -e $dir/kept ]] || e2e_fail "a child ended by SIG$sig took the test's folder"
  done
  e2e_tty >/dev/null 2>&1 || e2e_fail "a child ended by SIG$sig ended the test's session"
done
set +m

# A test of its own, ended by exit and by SIGTERM: nothing of it is left.
lib=${VARNOK_SOURCE_DIR:?VARNOK_SOURCE_DIR is not set}/tests/e2e/lib.sh
for ending in "exit 0" "kill -s TERM \$\$"; do
  status=0
  bash -c 'set -euo pipefail
    source "$1"
    echo "$E2E_STATE" >"$2"
    e2e_start "$dir" "sleep 600"
    '"$ending" _ "$lib" "$dir/state" || status=$?
  state=$(cat "$dir/state")
  [[ -n $state && ! -e $state ]] || e2e_fail "a test ended by '$ending' (status $status) left $state"
done
echo PASS
