#!/usr/bin/env bash
# Builds KORVA and its two tools, then runs it on the simulated arm, in the
# current terminal. Its own build folder, without tests, so it needs only
# what running needs.
#
# The program works in a lesson folder outside the repository, prepared by
# scripts/korva-lecon (the command the package installs), with the program
# and the examples of this tree: KORVA_LESSON, by default
# $XDG_DATA_HOME/korva/lecon.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$here/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_TESTS=OFF \
  -DKORVA_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-run" -j"$(nproc)" --target korva korva-check korva-tra korva-pupitre

KORVA_LECON_PROGRAM="$here/build-run/korva" KORVA_LECON_EXAMPLES="$here/examples" \
  exec "$here/scripts/korva-lecon" "$@"
