#!/usr/bin/env bash
# Builds KORVA and runs it on the simulated arm, in the current terminal.
# Its own build folder, without tests, so it needs only what running needs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$here/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_TESTS=OFF \
  -DKORVA_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-run" -j"$(nproc)" --target korva
exec "$here/build-run/korva" "$@"
