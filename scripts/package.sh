#!/usr/bin/env bash
# Builds the Debian package korva_<version>_amd64.deb in build-package/,
# installing first what building it needs; the practice page first
# (scripts/web.sh, into build-web/) and the bridge board's firmware
# (scripts/firmware.sh, into build-firmware/), which the package carries.
# KORVA_JOBS: parallel jobs (all cores by default).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" package
jobs="${KORVA_JOBS:-$(nproc)}"
KORVA_JOBS="$jobs" "$here/scripts/web.sh" >&2
"$here/scripts/firmware.sh" >&2
folder="$here/build-package"
cmake -S "$here" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_TESTS=OFF \
  -DKORVA_BENCHMARKS=OFF -DKORVA_WEB_DIR="$here/build-web" \
  -DKORVA_FIRMWARE_DIR="$here/build-firmware" >/dev/null
cmake --build "$folder" -j"$jobs"
(cd "$folder" && cpack -G DEB >/dev/null)
ls "$folder"/korva_*_amd64.deb
