#!/usr/bin/env bash
# put and get of a 100 kB file on an .atr (a MyDOS and a SpartaDOS volume) against write and
# read of the same bytes on a data disk, side by side in one run. Every case is a whole run of
# varnok, and every sector it writes is synced (fdatasync) before the next, as on every .atr.
# Each timed run starts from a fresh copy of its image (copied before the clock starts). Builds
# nothing: give it a build directory where varnok and its data files are built.
#
#   bench/dos_files_vs_data_disk.sh BUILD_DIR [RUNS]
#
# Prints the median wall time of RUNS runs of each case, the fastest and slowest, the load
# average before and after, and the ratios put / write and get / read (target: 1.5 at most).
# The work folder is under TMPDIR (default /tmp): the figures are those of its file system.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-9}
varnok=$(realpath "$build/shell/varnok")
[[ -x $varnok ]] || { echo "no $build/shell/varnok: build the varnok target first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dos-files-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"
echo "file system of $work: $(df -T . | awk 'NR == 2 { print $2 }')"
head -c 102400 /dev/urandom >in.bin
# The starting images: a formatted disk for write, a data disk holding in.bin for read, and the
# two volumes as varnok ships them (ATXFER.COM alone), without and with IN.BIN.
"$varnok" --drive A=formatted.atr --quiet format >/dev/null
cp formatted.atr data.atr
"$varnok" --drive A=data.atr --quiet write in.bin >/dev/null
for fs in mydos sparta; do
  cp formatted.atr "$fs.atr"
  "$varnok" --drive A="$fs.atr" --quiet "$fs" >/dev/null
  cp "$fs.atr" "$fs-in.atr"
  "$varnok" --drive A="$fs-in.atr" --quiet put in.bin >/dev/null
done

# name | the image copied to disk.atr before the run | the command's arguments after --drive
cases=(
  "write|formatted.atr|write in.bin"
  "read|data.atr|read out.bin"
  "put mydos|mydos.atr|put in.bin"
  "get mydos|mydos-in.atr|get IN.BIN out.bin"
  "put sparta|sparta.atr|put in.bin"
  "get sparta|sparta-in.atr|get IN.BIN out.bin"
)

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${cases[@]}" | perl -MTime::HiRes=time -MFile::Copy -e '
  my ($runs, $varnok) = @ARGV; my (@order, %wall);
  sub median { my @s = sort { $a <=> $b } @_; $s[$#s / 2] }
  my @cases = map { chomp; [split /\|/] } <STDIN>;
  # Rounds over all cases, so that a load from elsewhere falls on every case alike.
  for my $round (1 .. $runs) {
    for my $c (@cases) {
      my ($name, $image, $args) = @$c;
      push @order, $name if $round == 1;
      copy($image, "disk.atr") or die "$image: $!";
      unlink "out.bin";
      my @argv = ($varnok, "--drive", "A=disk.atr", "--quiet", split / /, $args);
      my $w0 = time;
      my $pid = fork // die; if ($pid == 0) { open(STDOUT, ">", "/dev/null"); exec @argv or die }
      waitpid($pid, 0); $? == 0 or die "$name: exit $?";
      push @{$wall{$name}}, time - $w0;
      system("cmp", "-s", "in.bin", "out.bin") == 0 or die "$name: out.bin differs from in.bin"
        if $name =~ /^(read|get)/;
    }
  }
  printf "\n%-12s %10s %10s %10s   (median of %d runs, and the spread)\n",
    "run", "wall ms", "min ms", "max ms", $runs;
  my %w;
  for my $n (@order) { $w{$n} = median(@{$wall{$n}}); my @s = sort { $a <=> $b } @{$wall{$n}};
    printf "%-12s %10.1f %10.1f %10.1f\n", $n, 1000 * $w{$n}, 1000 * $s[0], 1000 * $s[-1] }
  print "\nratios (target: 1.5 at most)\n";
  for my $fs ("mydos", "sparta") {
    printf "  %-6s put / write = %.2f   get / read = %.2f\n", $fs,
      $w{"put $fs"} / $w{"write"}, $w{"get $fs"} / $w{"read"} }
' "$runs" "$varnok"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
