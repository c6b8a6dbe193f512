#!/usr/bin/env bash
# Builds KORVA and its two tools, then runs it on the simulated arm, in the
# current terminal. Its own build folder, without tests, so it needs only
# what running needs.
#
# The program works in a lesson folder outside the repository:
# KORVA_LESSON, by default $XDG_DATA_HOME/korva/lecon. Made at the first
# run with what every menu entry needs: POSITION.INI (the reference angles
# of the simulated arm, without which no cartesian teaching is offered), a
# folder A for drive A: (unless KORVA_DRIVE_A names one) and the example
# trajectories and programs in it. A file already there is never replaced.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$here/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_TESTS=OFF \
  -DKORVA_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-run" -j"$(nproc)" --target korva korva-check korva-tra korva-pupitre

lesson="${KORVA_LESSON:-${XDG_DATA_HOME:-${HOME:?}/.local/share}/korva/lecon}"

# copy_new FILE FOLDER: FILE into FOLDER, unless FOLDER holds it already.
copy_new() {
  [ -e "$2/$(basename "$1")" ] || cp "$1" "$2/"
}

mkdir -p "$lesson"
copy_new "$here/examples/POSITION.INI" "$lesson"
# A drive A: folder of the user's own (KORVA_DRIVE_A) is left as it is.
if [ -z "${KORVA_DRIVE_A:-}" ]; then
  export KORVA_DRIVE_A="$lesson/A"
  mkdir -p "$KORVA_DRIVE_A"
  for example in "$here"/examples/*.TRA "$here"/examples/*.TXT; do
    copy_new "$example" "$KORVA_DRIVE_A"
  done
fi

cd "$lesson"
exec "$here/build-run/korva" "$@"
