#!/usr/bin/env bash
# Whole runs of tallier against cat and GNU cksum on the same inputs: one 1 GiB file and 20,000
# small files in a scratch directory, read once more before every timed run so that they are in
# the page cache. Builds nothing: give it a build directory where the tallier target is built.
#
#   bench/tallier_vs_cat.sh BUILD_DIR [RUNS]
#
# Uses hyperfine when it is installed, else a loop timed with date +%s%N (median of RUNS).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
tallier=$(realpath "$build/tallier/tallier")
[[ -x $tallier ]] || { echo "no $build/tallier/tallier: build the tallier target first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tallier-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"
echo "making 1 GiB file and 20,000 small files in $work ..."
head -c $((1 << 30)) /dev/urandom > big.bin
mkdir small
# Sizes from 0 to 16 KiB, random contents.
perl -e 'srand(1); open(my $u, "<", "/dev/urandom") or die; for my $i (0 .. 19999) {
  my $n = int(rand(16385)); read($u, my $bytes, $n) == $n or die;
  open(my $f, ">", sprintf("small/f%05d", $i)) or die; print $f $bytes; close $f }'
small_files=(small/f*)
small_list="${small_files[*]}"

warm_big() { cat big.bin > /dev/null; }
warm_small() { cat "${small_files[@]}" > /dev/null; }

# name, warm-up, command (words split on blanks; the names have none)
cases=(
  "big/tallier|warm_big|$tallier big.bin"
  "big/cat|warm_big|cat big.bin"
  "big/cksum|warm_big|cksum big.bin"
  "small/tallier|warm_small|$tallier $small_list"
  "small/tallier_pattern|warm_small|$tallier small/*"
  "small/cat|warm_small|cat $small_list"
  "small/cksum|warm_small|cksum $small_list"
)

declare -A seconds
if command -v hyperfine > /dev/null; then
  echo "timing with hyperfine, $runs runs each"
  for c in "${cases[@]}"; do
    IFS='|' read -r name warm cmd <<< "$c"
    # -N: no shell between hyperfine and the program, so the pattern small/* reaches tallier;
    # the warm-up needs one for its redirection.
    prepare="sh -c 'cat big.bin > /dev/null'"
    [[ $warm == warm_small ]] && prepare="sh -c 'cat small/* > /dev/null'"
    if ((${#cmd} > 100000)); then
      # Too long for one argument of hyperfine: the same exec from a small script, for all three.
      printf 'exec %s\n' "$cmd" > "$work/${name//\//_}.sh"
      cmd="bash $work/${name//\//_}.sh"
    fi
    hyperfine -N --style none --runs "$runs" --prepare "$prepare" --export-json "$work/h.json" \
      "$cmd" > /dev/null
    seconds[$name]=$(perl -ne 'if (/"median":\s*([0-9.eE+-]+)/) { print $1; exit }' "$work/h.json")
  done
else
  echo "timing with a date +%s%N loop (hyperfine not installed), median of $runs runs"
  for c in "${cases[@]}"; do
    IFS='|' read -r name warm cmd <<< "$c"
    read -r -a words <<< "$cmd"
    times=()
    for ((r = 0; r < runs; r++)); do
      $warm
      t0=$(date +%s%N)
      "${words[@]}" > /dev/null
      t1=$(date +%s%N)
      times+=($((t1 - t0)))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    seconds[$name]=$(perl -e "printf '%.6f', $median / 1e9")
  done
fi

gb_big=$(perl -e 'printf "%.4f", (1 << 30) / 1e9')
gb_small=$(du -s --block-size=1 --apparent-size small | perl -ne '/^(\d+)/; printf "%.4f", $1 / 1e9')
echo
printf '%-24s %10s %10s\n' "run" "seconds" "GB/s"
for c in "${cases[@]}"; do
  name=${c%%|*}
  gb=$gb_big
  [[ $name == small/* ]] && gb=$gb_small
  printf '%-24s %10.4f %10.2f\n' "$name" "${seconds[$name]}" "$(perl -e "print $gb / ${seconds[$name]}")"
done

ratio() { perl -e "printf '%.2f', $1 / $2"; }
echo
echo "ratios (how many times faster tallier is; above 1 is faster):"
echo "  1 GiB file:     cat / tallier = $(ratio "${seconds[big/cat]}" "${seconds[big/tallier]}")   (goal > 1)"
echo "                  cksum / tallier = $(ratio "${seconds[big/cksum]}" "${seconds[big/tallier]}")   (goal >= 3)"
echo "  20,000 files:   cat / tallier = $(ratio "${seconds[small/cat]}" "${seconds[small/tallier]}")"
echo "                  cksum / tallier = $(ratio "${seconds[small/cksum]}" "${seconds[small/tallier]}")   (goal > 1)"
echo "    by pattern:   cksum / tallier = $(ratio "${seconds[small/cksum]}" "${seconds[small/tallier_pattern]}")"
