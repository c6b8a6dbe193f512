#!/bin/sh
# Builds the practice page into build-web/: index.html, the program's
# korva.wasm and korva.js, its first files (korva.data) and the page's
# scripts. Debian 12's emscripten (package emscripten); the build's own
# files go in build-web/cmake.
set -eu
cd "$(dirname "$0")/.."
out=$PWD/build-web
if ! command -v emcmake >/dev/null 2>&1; then
  echo "web.sh: emscripten missing (scripts/install-deps.sh web installs it)" >&2
  exit 1
fi
# Debian's emscripten runs its JavaScript tools with the node on the path,
# which may not look in Debian's own folder of modules (acorn).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S . -B "$out/cmake" -DCMAKE_BUILD_TYPE=MinSizeRel -DKORVA_TESTS=OFF \
  -DKORVA_BENCHMARKS=OFF -DKORVA_WEB_OUT="$out" >/dev/null
cmake --build "$out/cmake" -j"${KORVA_JOBS:-6}"
echo "web.sh: page in $out (korva.wasm $(gzip -9c "$out/korva.wasm" | wc -c) bytes gzipped)"
