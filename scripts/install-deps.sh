#!/usr/bin/env bash
# Installs the Debian packages KORVA needs, if any is missing:
#   install-deps.sh run    what building and running the program needs
#   install-deps.sh package  that, and what making the Debian package needs,
#                            the practice page's and the firmware's builds
#                            among them
#   install-deps.sh test   that, and what the tests and benchmarks need, the
#                          firmware's and the practice page's among them (default)
#   install-deps.sh firmware  what building, simulating and flashing the
#                             bridge board's firmware needs (scripts/firmware.sh)
#   install-deps.sh web    what the practice page's build needs (scripts/web.sh)
set -euo pipefail

run_packages=(cmake g++ make pkg-config libncurses-dev libboost-dev libjs-three libqrencode-dev
  nlohmann-json3-dev)
package_packages=(dpkg-dev) # dpkg-shlibdeps, for the package's Depends
web_packages=(cmake emscripten node-acorn libjs-three nlohmann-json3-dev)
test_packages=(lintian man-db locales # the package's check
  libgtest-dev libgmock-dev libbenchmark-dev tmux nano
  clang libclang-rt-14-dev # the fuzz targets
  chromium nodejs          # the live view's test in a browser
  emscripten node-acorn)   # the practice page (scripts/web.sh)
firmware_build_packages=(gcc-avr avr-libc) # the board's firmware, which the package carries
firmware_packages=("${firmware_build_packages[@]}" avrdude # its flashing
  arduino-core-avr simavr libsimavr-dev libelf-dev)        # its harness, with the bootloaders

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}" "${web_packages[@]}"
    "${firmware_build_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}" "${firmware_packages[@]}") ;;
  firmware) packages=("${run_packages[@]}" libgtest-dev "${firmware_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  *)
    echo "usage: $0 [run|package|test|firmware|web]" >&2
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
# The browser test needs the npm command. Debian ships it apart from nodejs;
# a Node from another source (NodeSource's nodejs) carries its own, and
# Debian's npm package would conflict with it.
if [ "${1:-test}" = test ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

as_root() {
  echo "Missing packages: ${missing[*]}. Run as root: apt-get install -y ${missing[*]}" >&2
  exit 1
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || as_root
  # A user who is not in the sudoers file gets sudo's refusal alone: name
  # the command for root after it.
  sudo -v || as_root
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
# Through env: sudo would drop a variable set in front of it.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
