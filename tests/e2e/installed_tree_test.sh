#!/usr/bin/env bash
# The programs as installed: every file in its place, and varnok finding its data files in
# share/varnok after the whole tree was moved. With VARNOK_INSTALLED_ROOT (a package unpacked
# with dpkg -x, usr/ inside) that tree is checked; else the build is installed here first.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [[ -n ${VARNOK_INSTALLED_ROOT:-} ]]; then
  prefix=$VARNOK_INSTALLED_ROOT/usr
else
  cmake --install "$VARNOK_BUILD_DIR" --prefix "$E2E_STATE/installed" >/dev/null
  mv "$E2E_STATE/installed" "$E2E_STATE/moved"  # the prefix compiled in is gone
  prefix=$E2E_STATE/moved
fi

for file in bin/varnok bin/tallier share/varnok/sp.dat share/varnok/md1x.dat \
  share/varnok/md2x.dat share/varnok/ATXFER.COM share/varnok/varnok_diskdefs.cfg \
  share/man/man1/varnok.1.gz share/man/man1/tallier.1.gz share/doc/varnok/README.md \
  share/doc/varnok/copyright share/doc/varnok/changelog.Debian.gz; do
  [[ -f $prefix/$file ]] || e2e_fail "$file is not installed under $prefix"
done
[[ ! -e $prefix/bin/data ]] || e2e_fail "data files are installed under bin/"

version=$("$prefix/bin/varnok" --version)
[[ $version == "varnok 3.4" ]] || e2e_fail "varnok --version printed '$version'"

# No data files in $dir: varnok must take the installed ones.
printf 123456789 >"$dir/check.txt"
list=$(cd "$dir" && "$prefix/bin/tallier" check.txt | tr -d '\r')
grep -Eq '^check\.txt +BB3D$' <<<"$list" || e2e_fail "tallier listed: $list"

e2e_start "$dir" "$prefix/bin/varnok"
e2e_format_then_g
"$(e2e_program varnok_volcheck)" --sparta "$dir/drive-a.atr" \
  --file "ATXFER.COM=$prefix/share/varnok/ATXFER.COM" ||
  e2e_fail "G with the installed sp.dat made no sound SpartaDOS volume"
e2e_exit_with_e
echo PASS
