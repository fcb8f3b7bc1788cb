# Sourced by the run and test commands: installs the Debian packages the build needs.
# As root it installs what is missing with apt-get; otherwise it prints the exact line to run and stops.
VARNOK_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
                 libncurses-dev libdsk4-dev tmux cc65 coreutils clang-format
                 mandoc dpkg-dev file  # man-page lint; the .deb's dependency list
                 zlib1g-dev)           # the tests read gzipped fixtures

varnok_install_deps() {
  local missing=() pkg
  for pkg in "${VARNOK_PACKAGES[@]}"; do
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
