#!/usr/bin/env bash
# Builds KORVA with its tests and runs them, then runs them again under
# AddressSanitizer and UndefinedBehaviorSanitizer, gives every fuzz target a
# short run, tries the live view and the practice page in Chromium, checks
# the Debian package and runs the bridge board's firmware in a simulator.
# All passes run; the last line says whether all passed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" test
jobs="$(nproc)"
failed=()

# skipped LOG: the tests ctest's output LOG lists as skipped (those that need
# root, when not root), counted and named; nothing when none was.
skipped() {
  local line names=()
  [ -f "$1" ] || return 0
  while read -r line; do
    [[ "$line" =~ ^[0-9]+\ -\ (.*)\ \(Skipped\)$ ]] && names+=("${BASH_REMATCH[1]}")
  done <"$1"
  [ ${#names[@]} -eq 0 ] && return 0
  echo "Tests skipped: ${#names[@]}"
  printf '  %s\n' "${names[@]}"
}

# pass NAME BUILD-FOLDER [CMAKE-OPTION...]: configure, build and run the tests.
pass() {
  local name="$1" folder="$2"
  shift 2
  echo "=== $name ==="
  if cmake -S "$here" -B "$folder" "$@" >/dev/null && cmake --build "$folder" -j"$jobs" &&
    (cd "$folder" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j"$jobs" | tee ctest.log); then
    skipped "$folder/ctest.log"
    echo "=== $name: passed ==="
  else
    skipped "$folder/ctest.log"
    echo "=== $name: FAILED ==="
    failed+=("$name")
  fi
}

# fuzz_pass: every libFuzzer target (fuzz/*_fuzz.cpp) for a bounded run from
# its seeds in fuzz/corpus/<name>; KORVA_FUZZ_SECONDS sets each run's length.
fuzz_pass() {
  local name="Pass 3 of 6: fuzz targets" folder="$here/build-fuzz"
  local seconds="${KORVA_FUZZ_SECONDS:-15}" ok=1 target corpus seeds
  echo "=== $name ==="
  if cmake -S "$here" -B "$folder" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVA_FUZZ=ON -DKORVA_TESTS=OFF -DKORVA_BENCHMARKS=OFF >/dev/null &&
    cmake --build "$folder" -j"$jobs"; then
    for target in "$folder"/*_fuzz; do
      [ -x "$target" ] || continue
      corpus="$(mktemp -d)"
      seeds=()
      [ -d "$here/fuzz/corpus/$(basename "$target" _fuzz)" ] &&
        seeds=("$here/fuzz/corpus/$(basename "$target" _fuzz)")
      echo "Fuzzing $(basename "$target") for $seconds s"
      if ! "$target" -max_total_time="$seconds" -artifact_prefix="$target-" "$corpus" \
        "${seeds[@]}" >"$target.log" 2>&1; then
        tail -n 40 "$target.log"
        ok=0
      fi
      rm -rf "$corpus"
    done
  else
    ok=0
  fi
  if [ "$ok" -eq 1 ]; then
    echo "=== $name: passed ==="
  else
    echo "=== $name: FAILED ==="
    failed+=("$name")
  fi
}

# browser_pass: the page of the live view in Debian's Chromium, driven by
# playwright-core (npm, at the version the lock file names), against the
# program of the plain build; and the practice page, built first by
# scripts/web.sh, beside the files of the same program.
browser_pass() {
  local name="Pass 4 of 6: the live view and the practice page in Chromium"
  echo "=== $name ==="
  if KORVA_JOBS="$jobs" "$here/scripts/web.sh" &&
    (cd "$here/tests/browser" && npm ci --no-audit --no-fund --loglevel=error &&
    KORVA_BINARY="$here/build/korva" node --test); then
    echo "=== $name: passed ==="
  else
    echo "=== $name: FAILED ==="
    failed+=("$name")
  fi
}

# package_pass: the Debian package, built as scripts/package.sh builds it,
# then its files, Depends, lintian and the installed programs checked.
package_pass() {
  local name="Pass 5 of 6: the Debian package" deb
  echo "=== $name ==="
  if deb="$("$here/scripts/package.sh" | tail -n 1)" && "$here/tests/package/check_package.sh" "$deb"; then
    echo "=== $name: passed ==="
  else
    echo "=== $name: FAILED ==="
    failed+=("$name")
  fi
}

# firmware_pass: the bridge board's firmware for both boards, run in simavr
# by the harness in tests/bridge, with the plain build's korva-bridge.
firmware_pass() {
  local name="Pass 6 of 6: the bridge board's firmware in simavr"
  echo "=== $name ==="
  if "$here/scripts/firmware.sh" test "$here/build/korva-bridge"; then
    echo "=== $name: passed ==="
  else
    echo "=== $name: FAILED ==="
    failed+=("$name")
  fi
}

pass "Pass 1 of 6: plain build" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
pass "Pass 2 of 6: ASan and UBSan" "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DKORVA_SANITIZE=ON -DKORVA_BENCHMARKS=OFF
fuzz_pass
browser_pass
package_pass
firmware_pass

if [ ${#failed[@]} -eq 0 ]; then
  echo "All tests passed in every pass."
else
  echo "FAILED: ${failed[*]}."
  exit 1
fi
