#!/usr/bin/env bash
# Installs the Debian packages KORVA needs, if any is missing:
#   install-deps.sh run    what building and running the program needs
#   install-deps.sh test   that, and what the tests and benchmarks need (default)
set -euo pipefail

run_packages=(cmake g++ make pkg-config libncurses-dev libcpp-httplib-dev libjs-three
  nlohmann-json3-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux
  clang libclang-rt-14-dev # the fuzz targets
  chromium nodejs)         # the live view's test in a browser

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

# Installed means state "ii": a package removed but not purged ("rc") still
# has a status entry, and its files are gone.
installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" == ii* ]]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}. Run as root: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
# Through env: sudo would drop a variable set in front of it.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
