#!/usr/bin/env bash
# The Windows figures: the whole Windows pass from an empty build folder (libraries, Wine's
# folder, the build, the zip and the tests under Wine), the tests alone, and the zip's size.
#   bash bench/windows/figures.sh [LINUX_VOLLEY_SIM]
# The toolchain's installation is not in it: on a machine that has it, it costs nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
rm -rf build-windows
seconds() { echo "$(date +%s.%N) - $1" | bc; }
t0=$(date +%s.%N)
bash scripts/windows-test.sh "$@" >/dev/null
pass=$(seconds "$t0")
t0=$(date +%s.%N)
ctest --preset windows -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" >/dev/null
tests=$(seconds "$t0")
zip=build-windows/volley-windows-x86_64.zip
printf 'Windows pass from an empty folder: %.1f s\n' "$pass"
printf 'Windows tests under Wine alone:    %.1f s\n' "$tests"
printf 'volley-windows-x86_64.zip:         %d bytes (%.0f KiB)\n' "$(stat -c %s "$zip")" \
    "$(echo "$(stat -c %s "$zip") / 1024" | bc -l)"
