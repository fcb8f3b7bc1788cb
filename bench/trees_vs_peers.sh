#!/usr/bin/env bash
# The jobs of whole folders, timed in one run: new of a 50-file folder into an .atr against 50
# single puts into an empty volume, and get -r of the full disk against 50 single gets; and,
# where they are there, against mkatr making the same volume and lsatr -X copying it out (give
# their folder as PEERS; a fresh machine has neither, and the script then times varnok alone).
# Builds nothing: give it a build directory where varnok is built.
#
#   bench/trees_vs_peers.sh BUILD_DIR [RUNS] [PEERS]
#
# Prints the median wall time of RUNS runs of each case and the ratios (targets: new / mkatr at
# most 10, get -r / lsatr -X at most 3). The work folder is under TMPDIR (default /tmp).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS] [PEERS]}
runs=${2:-15}
peers=${3:-}
varnok=$(realpath "$build/shell/varnok")
[[ -x $varnok ]] || { echo "no $build/shell/varnok: build the varnok target first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/trees-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"
echo "file system of $work: $(df -T . | awk 'NR == 2 { print $2 }')"

mkdir files
for i in $(seq 1 50); do head -c $((RANDOM % 1500 + 100)) /dev/urandom >"files/FILE$i.DAT"; done
# Both on single density, the geometry mkatr and new pick for these files.
"$varnok" --quiet new --density sd empty.atr >/dev/null
"$varnok" --quiet new --density sd full.atr files/. >/dev/null

cases=(
  "new|rm -f out.atr; '$varnok' --quiet new out.atr files/."
  "50 puts|cp empty.atr out.atr; for f in files/*; do '$varnok' --drive A=out.atr --quiet put \$f; done"
  "get -r|rm -rf out; mkdir out; '$varnok' --drive A=full.atr --quiet get -r / out"
  "50 gets|rm -rf out; mkdir out; for f in files/*; do '$varnok' --drive A=full.atr --quiet get \${f#files/} out/; done"
)
if [[ -n $peers && -x $peers/mkatr && -x $peers/lsatr ]]; then
  cases+=("mkatr|rm -f out.atr; '$peers/mkatr' out.atr files/* 2>/dev/null")
  cases+=("lsatr -X|rm -rf out; mkdir out; '$peers/lsatr' -X out full.atr 2>/dev/null")
fi

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${cases[@]}" | perl -MTime::HiRes=time -e '
  my ($runs) = @ARGV; my (@order, %wall);
  sub median { my @s = sort { $a <=> $b } @_; $s[$#s / 2] }
  my @cases = map { chomp; [split /\|/, $_, 2] } <STDIN>;
  for my $round (1 .. $runs) {
    for my $c (@cases) {
      my ($name, $command) = @$c;
      push @order, $name if $round == 1;
      my $w0 = time;
      system("sh", "-c", "$command >/dev/null") == 0 or die "$name: exit $?";
      push @{$wall{$name}}, time - $w0;
    }
  }
  printf "\n%-10s %10s   (median of %d runs)\n", "run", "wall ms", $runs;
  my %w; for my $n (@order) { $w{$n} = median(@{$wall{$n}}); printf "%-10s %10.1f\n", $n, 1000 * $w{$n} }
  printf "\nnew / 50 puts = %.3f   get -r / 50 gets = %.3f\n", $w{"new"} / $w{"50 puts"},
    $w{"get -r"} / $w{"50 gets"};
  printf "new / mkatr = %.2f (target 10)   get -r / lsatr -X = %.2f (target 3)\n",
    $w{"new"} / $w{"mkatr"}, $w{"get -r"} / $w{"lsatr -X"} if exists $w{"mkatr"};
' "$runs"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
