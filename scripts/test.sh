#!/usr/bin/env bash
# Builds KORVA with its tests and runs them, then runs them again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
jobs="$(nproc)"

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$jobs"
(cd "$here/build" && ctest --output-on-failure -j"$jobs")

cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKORVA_SANITIZE=ON \
  -DKORVA_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-asan" -j"$jobs"
(cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")

# Every libFuzzer target (fuzz/*_fuzz.cpp) for a short bounded run from its
# seeds in fuzz/corpus/<name>; KORVA_FUZZ_SECONDS sets the run's length.
fuzz_seconds="${KORVA_FUZZ_SECONDS:-15}"
cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVA_FUZZ=ON -DKORVA_TESTS=OFF -DKORVA_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-fuzz" -j"$jobs"
for target in "$here"/build-fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  corpus="$(mktemp -d)"
  seeds=()
  [ -d "$here/fuzz/corpus/$name" ] && seeds=("$here/fuzz/corpus/$name")
  echo "Fuzzing $name for ${fuzz_seconds} s"
  if ! "$target" -max_total_time="$fuzz_seconds" -artifact_prefix="$here/build-fuzz/$name-" \
    "$corpus" "${seeds[@]}" >"$here/build-fuzz/$name.log" 2>&1; then
    tail -n 40 "$here/build-fuzz/$name.log"
    rm -rf "$corpus"
    exit 1
  fi
  rm -rf "$corpus"
done
