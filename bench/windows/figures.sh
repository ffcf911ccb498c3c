#!/usr/bin/env bash
# The Windows figures: the whole Windows pass from an empty build folder (libraries, Wine's
# folder, the build, the zip and the tests under Wine), its tests alone, volley.exe's window
# cases alone, the zip's size with each program's in it, and then volley.exe's pacing under Wine
# (bench/windows/pacing.py: frame intervals, frames and pictures a second, CPU).
#   bash bench/windows/figures.sh [LINUX_VOLLEY_SIM]
# The toolchain's installation is not in it: on a machine that has it, it costs nothing. The
# libraries are built too, into an empty cache of their own (VOLLEY_CACHE), as on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
rm -rf build-windows
VOLLEY_CACHE=$(mktemp -d)
export VOLLEY_CACHE
seconds() { echo "$(date +%s.%N) - $1" | bc; }
t0=$(date +%s.%N)
# The pass's own tests run in it; its log says how long each took.
log=$(mktemp)
trap 'rm -rf "$log" "$VOLLEY_CACHE" build-windows/deps/prefix' EXIT
bash scripts/windows-test.sh "$@" >"$log" 2>&1 || { tail -30 "$log" >&2; exit 1; }
pass=$(seconds "$t0")
tests=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log" | tail -n1)
window=$(grep -E 'windows\.window\.[a-z_]+ .*Passed' "$log" |
         sed -E 's/.*Passed +([0-9.]+) sec/\1/' | paste -sd+ | bc)
zip=build-windows/volley-windows-x86_64.zip
printf 'Windows pass from an empty folder:  %.1f s\n' "$pass"
printf 'its tests under Wine (ctest -j):     %.1f s\n' "$tests"
printf 'of which volley.exe window cases:    %.1f s (one after another)\n' "$window"
printf 'volley-windows-x86_64.zip:           %d bytes (%.0f KiB)\n' "$(stat -c %s "$zip")" \
    "$(echo "$(stat -c %s "$zip") / 1024" | bc -l)"
sed -n 's/^volley: toolchain/  steps: toolchain/p' "$log"
python3 - "$zip" <<'PY'
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if i.filename.endswith(".exe"):
        name = i.filename.split("/")[-1]
        print(f"  {name + ':':17}{i.file_size / 1024:8.0f} KiB unpacked, {i.compress_size / 1024:6.0f} KiB packed")
PY
WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=winealsa.drv=d \
    /usr/bin/python3 bench/windows/pacing.py --runs 3 build-windows/src/frontends/sdl/volley.exe
