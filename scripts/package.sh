#!/usr/bin/env bash
# Builds the Debian package korva_<version>_amd64.deb in build-package/,
# installing first what building it needs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" package
folder="$here/build-package"
cmake -S "$here" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_TESTS=OFF \
  -DKORVA_BENCHMARKS=OFF >/dev/null
cmake --build "$folder" -j"$(nproc)"
(cd "$folder" && cpack -G DEB >/dev/null)
ls "$folder"/korva_*_amd64.deb
