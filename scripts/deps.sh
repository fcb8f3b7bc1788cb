# Sourced by the run, test and package commands: installs the Debian packages the build needs.
# As root it installs what is missing with apt-get; otherwise it prints the exact line to run and stops.

# What scripts/run needs: the programs built alone, tests off (cc65 builds ATXFER.COM, which
# the data files beside varnok hold; Debian's cc65 brings sim65 along).
VARNOK_PROGRAM_PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev libdsk4-dev cc65)
# What scripts/package needs: the programs, and the .deb made and checked from an unpacked copy
# (dpkg-dev, file: its dependency list; tmux: the check of the installed tree).
VARNOK_PACKAGE_PACKAGES=("${VARNOK_PROGRAM_PACKAGES[@]}" dpkg-dev file tmux)
# Everything: the tests besides, man-page lint, formatting, lintian for the .deb, git for
# scripts/package-from-clone, zlib for the gzipped disk fixtures the tests read, libfuse 3 for
# the mount command and its tests (fuse3 brings fusermount3; without it the programs build with
# no mount).
VARNOK_PACKAGES=("${VARNOK_PACKAGE_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev
                 coreutils clang-format mandoc lintian git zlib1g-dev libfuse3-dev fuse3)

# Installs the packages named, or without arguments all of VARNOK_PACKAGES.
varnok_install_deps() {
  local wanted=("$@") missing=() pkg
  [ ${#wanted[@]} -gt 0 ] || wanted=("${VARNOK_PACKAGES[@]}")
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${missing[@]}" || exit 1
}
