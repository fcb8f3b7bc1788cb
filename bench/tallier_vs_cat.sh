#!/usr/bin/env bash
# Whole runs of tallier against cat and GNU cksum on the same inputs, side by side in one run: one
# 1 GiB file, 20,000 and 100,000 small files (0-16 KiB) in a scratch directory, each input read
# once more before every timed run so that it is in the page cache. Builds nothing: give it a
# build directory where the tallier target is built. A second tallier (BEFORE) is timed beside
# the first, for a change measured against the program as it was.
#
#   bench/tallier_vs_cat.sh BUILD_DIR [RUNS] [BEFORE]
#
# Prints the median wall time and CPU time (user + system) of RUNS runs of each case, the fastest
# and slowest wall time, the load average before and after (others' work shifts the figures),
# and the ratios: tallier's time as a fraction of cksum's and cat's (below 1 is faster).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS] [BEFORE]}
runs=${2:-7}
before=${3:+$(realpath "$3")}
tallier=$(realpath "$build/tallier/tallier")
[[ -x $tallier ]] || { echo "no $build/tallier/tallier: build the tallier target first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tallier-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"
echo "making 1 GiB file, 20,000 and 100,000 small files in $work ..."
head -c $((1 << 30)) /dev/urandom > big.bin
# Sizes from 0 to 16 KiB, random contents; short names keep 100,000 of them within one command.
perl -e 'srand(1); open(my $u, "<", "/dev/urandom") or die;
  for my $d (["s", 20000], ["m", 100000]) { my ($dir, $count) = @$d; mkdir $dir;
    for my $i (0 .. $count - 1) { my $n = int(rand(16385)); read($u, my $bytes, $n) == $n or die;
      open(my $f, ">", sprintf("%s/%06d", $dir, $i)) or die; print $f $bytes; close $f } }'

# name | what to read before each run (a file or a directory) | command; * is expanded here
cases=(
  "big/cat|big.bin|cat big.bin"
  "big/cksum|big.bin|cksum big.bin"
  "big/tallier|big.bin|$tallier big.bin"
  "big/tallier-1core|big.bin|taskset -c 0 $tallier big.bin"
  "big/cat-1core|big.bin|taskset -c 0 cat big.bin"
  "s/cat|s|cat s/*"
  "s/cksum|s|cksum s/*"
  "s/tallier|s|$tallier s/*"
  "s/tallier-1core|s|taskset -c 0 $tallier s/*"
  "m/cksum|m|cksum m/*"
  "m/tallier|m|$tallier m/*"
)
if [[ -n $before ]]; then
  cases+=(
    "big/before|big.bin|$before big.bin"
    "big/before-1core|big.bin|taskset -c 0 $before big.bin"
    "s/before|s|$before s/*"
    "s/before-1core|s|taskset -c 0 $before s/*"
    "m/before|m|$before m/*"
  )
fi

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
# One perl runs every case: fork, exec, wait, with the wall clock and the children's CPU times.
printf '%s\n' "${cases[@]}" | perl -MTime::HiRes=time -e '
  my $runs = shift; my (@order, %wall, %cpu);
  sub warm { my $what = shift; my @files = -d $what ? glob("$what/*") : ($what);
    for my $f (@files) { open(my $h, "<", $f) or die "$f: $!"; 1 while sysread($h, my $b, 1 << 20) } }
  sub median { my @s = sort { $a <=> $b } @_; $s[$#s / 2] }
  my @cases = map { chomp; [split /\|/] } <STDIN>;
  # Rounds over all cases, so that a load from elsewhere falls on every case alike.
  for my $round (1 .. $runs) {
    for my $c (@cases) {
      my ($name, $input, $cmd) = @$c;
      push @order, $name if $round == 1;
      my @argv = map { /\*/ ? sort(glob($_)) : $_ } split / /, $cmd;
      warm($input);
      my @t0 = times; my $w0 = time;
      my $pid = fork // die; if ($pid == 0) { open(STDOUT, ">", "/dev/null"); exec @argv or die }
      waitpid($pid, 0); $? == 0 or die "$name: exit $?";
      my $w1 = time; my @t1 = times;
      push @{$wall{$name}}, $w1 - $w0; push @{$cpu{$name}}, ($t1[2] + $t1[3]) - ($t0[2] + $t0[3]);
    }
  }
  printf "\n%-22s %10s %10s %10s %10s   (median of %d runs, and the spread of wall times)\n",
    "run", "wall s", "CPU s", "wall min", "wall max", $runs;
  my (%w, %u);
  for my $n (@order) { $w{$n} = median(@{$wall{$n}}); $u{$n} = median(@{$cpu{$n}});
    my @s = sort { $a <=> $b } @{$wall{$n}};
    printf "%-22s %10.4f %10.3f %10.4f %10.4f\n", $n, $w{$n}, $u{$n}, $s[0], $s[-1] }
  sub ratio { my ($x, $y, $of) = @_; $of //= \%w; defined $of->{$x} && $of->{$y} ? sprintf("%.2f", $of->{$x} / $of->{$y}) : "-" }
  print "\nratios, tallier time as a fraction of the other (below 1: tallier is faster)\n";
  printf "  20,000 files:  tallier / cksum = %s   (goal <= 0.16)   tallier / cat = %s\n", ratio("s/tallier", "s/cksum"), ratio("s/tallier", "s/cat");
  printf "  100,000 files: tallier / cksum = %s   (goal <= 0.20)\n", ratio("m/tallier", "m/cksum");
  printf "  20,000 files:  CPU of %d cores / CPU of one = %s   (goal <= 1.5)\n", `nproc`, ratio("s/tallier", "s/tallier-1core", \%u);
  printf "  1 GiB, one core: tallier / cat = %s   (goal <= 1)\n", ratio("big/tallier-1core", "big/cat-1core");
  printf "  1 GiB:         tallier / cat = %s, tallier / cksum = %s\n", ratio("big/tallier", "big/cat"), ratio("big/tallier", "big/cksum");
  if (exists $w{"s/before"}) {
    print "\nagainst BEFORE (this tallier time / BEFORE time)\n";
    printf "  20,000 files %s, 100,000 files %s, 1 GiB %s, 1 GiB one core %s; CPU on 20,000 files %s\n",
      ratio("s/tallier", "s/before"), ratio("m/tallier", "m/before"), ratio("big/tallier", "big/before"),
      ratio("big/tallier-1core", "big/before-1core"), ratio("s/tallier", "s/before", \%u);
  }
' "$runs"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
