#!/usr/bin/env bash
# Builds the bridge board's firmware for both boards, warning-free:
#   firmware.sh        build-firmware/korva-bridge-{atmega2560,atmega328p}.{elf,hex}
#   firmware.sh test [KORVA_BRIDGE]
#                      that, then the simulator harness (tests/bridge) and its
#                      tests on the two .elf files, korva-bridge's and the
#                      program's through a pseudo-terminal (korva-bridge's
#                      flash through the boards' own bootloaders, from
#                      arduino-core-avr): the korva-bridge given and the korva
#                      beside it, else both built here (build-firmware/host)
# KORVA_BRIDGE_BAUD sets another link speed than 250000 baud.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/build-firmware"
baud="${KORVA_BRIDGE_BAUD:-250000}"
case "${1:-build}" in
  build) [ $# -le 1 ] || set -- usage ;;
  test) [ $# -le 2 ] || set -- usage ;;
esac
case "${1:-build}" in
  build | test) ;;
  *)
    echo "usage: $0 [build|test [KORVA_BRIDGE]]" >&2
    exit 2
    ;;
esac
[[ "$baud" =~ ^[0-9]+$ ]] || {
  echo "KORVA_BRIDGE_BAUD: not a number: $baud" >&2
  exit 2
}

mkdir -p "$out"
sources=("$here"/firmware/*.c)
for mcu in atmega2560 atmega328p; do
  elf="$out/korva-bridge-$mcu.elf"
  avr-gcc -mmcu="$mcu" -DF_CPU=16000000UL -DBRIDGE_BAUD="${baud}UL" -std=gnu11 -O2 \
    -Wall -Wextra -Werror -ffunction-sections -fdata-sections -Wl,--gc-sections \
    -o "$elf" "${sources[@]}"
  avr-objcopy -O ihex -R .eeprom "$elf" "$out/korva-bridge-$mcu.hex"
  avr-size --format=avr --mcu="$mcu" "$elf" | grep -E '^(Program|Data):'
done

[ "${1:-build}" = test ] || exit 0
tool="${2:-}"
if [ -z "$tool" ]; then
  cmake -S "$here" -B "$out/host" -DKORVA_TESTS=OFF -DKORVA_BENCHMARKS=OFF >/dev/null
  cmake --build "$out/host" -j"${KORVA_JOBS:-6}" --target korva-bridge korva
  tool="$out/host/korva-bridge"
fi
[ -x "$tool" ] || {
  echo "$tool: no korva-bridge there" >&2
  exit 2
}
tool="$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
program="$(dirname "$tool")/korva"
[ -x "$program" ] || {
  echo "$program: no korva beside korva-bridge" >&2
  exit 2
}
cmake -S "$here/tests/bridge" -B "$out/harness" >/dev/null
cmake --build "$out/harness" -j"${KORVA_JOBS:-6}"
# One at a time: each test owns a pseudo-terminal and the wall clock.
(cd "$out/harness" && KORVA_FIRMWARE="$out" KORVA_BRIDGE_TOOL="$tool" KORVA_PROGRAM="$program" \
  ctest --output-on-failure)
