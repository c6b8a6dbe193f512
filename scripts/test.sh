#!/usr/bin/env bash
# Builds KORVA with its tests and runs them, then runs them again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Both passes run; the last
# line says whether all passed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" test
jobs="$(nproc)"
failed=()

# pass NAME BUILD-FOLDER [CMAKE-OPTION...]: configure, build and run the tests.
pass() {
  local name="$1" folder="$2"
  shift 2
  echo "=== $name ==="
  if cmake -S "$here" -B "$folder" "$@" >/dev/null && cmake --build "$folder" -j"$jobs" &&
    (cd "$folder" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j"$jobs"); then
    echo "=== $name: passed ==="
  else
    echo "=== $name: FAILED ==="
    failed+=("$name")
  fi
}

pass "Pass 1 of 2: plain build" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
pass "Pass 2 of 2: ASan and UBSan" "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DKORVA_SANITIZE=ON -DKORVA_BENCHMARKS=OFF

if [ ${#failed[@]} -eq 0 ]; then
  echo "All tests passed in both passes."
else
  echo "FAILED: ${failed[*]}."
  exit 1
fi
