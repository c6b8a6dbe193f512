#!/usr/bin/env bash
# Builds KORVA and runs it on the simulated arm, in the current terminal.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target korva
exec "$here/build/korva" "$@"
