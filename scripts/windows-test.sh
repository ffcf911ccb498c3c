#!/usr/bin/env bash
# The Windows pass: installs the toolchain and Wine when missing, builds the Windows libraries,
# volley-sim.exe, the headless tests and the zip (build-windows/), and runs the tests under Wine,
# among them volley-sim.exe against the Linux volley-sim on the same keys.
#   bash scripts/windows-test.sh [LINUX_VOLLEY_SIM]   (default build/src/frontends/sim/volley-sim)
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s.%N)
linux_sim=$(realpath -m "${1:-build/src/frontends/sim/volley-sim}")
if [ ! -x "$linux_sim" ]; then
    echo "volley: no Linux volley-sim at $linux_sim to compare with: build the dev preset first" >&2
    exit 1
fi
build=build-windows
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

bash scripts/windows-deps.sh "$build"
cmake --preset windows -DVOLLEY_LINUX_SIM="$linux_sim" >/dev/null
# Wine's folder is made once, before any test starts a program in it: tests that made it at once
# would race.
export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
cmake --build --preset windows -j"$jobs"
cmake --build --preset windows --target package
ctest --preset windows -j"$jobs"
printf 'volley: the Windows pass took %.0f s\n' "$(echo "$(date +%s.%N) - $started" | bc)" >&2
