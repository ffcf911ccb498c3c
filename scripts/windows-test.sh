#!/usr/bin/env bash
# The Windows pass: installs the toolchain and Wine when missing, builds the Windows libraries,
# both programs, the tests and the zip (build-windows/), and runs the tests under Wine, among them
# volley-sim.exe against the Linux volley-sim on the same keys and volley.exe's window on a
# private display. One line a step; what the steps print goes to build-windows/test.log (or the
# log of scripts/test.sh, which runs this), whose end is shown when one fails. The tests' own
# output is ctest's.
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

export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all
# Wine's ALSA driver, tried where no sound server answers, lets ALSA print about 16 lines before
# the program's own; the sound still goes through PulseAudio where one runs.
export WINEDLLOVERRIDES="winealsa.drv=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
mkdir -p "$build"
if [ -z "${volley_log:-}" ]; then
    volley_log=$PWD/$build/test.log
    : >"$volley_log"
fi
# Every Wine program of the pass shows on one private display, there before Wine starts (Wine
# refuses a display other than the one its first program had), with a small window manager,
# without which every program's end waits 2 s for one.
wineserver -k 2>/dev/null || true  # none of ours left from a run without the display
work=$(mktemp -d)
xvfb_pid= wm_pid= boot_pid=
finish() {
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
    wineserver -k 2>/dev/null || true
    if [ -n "$boot_pid" ]; then wait "$boot_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap finish EXIT
. scripts/deps.sh
ensure_packages xvfb evilwm  # the rest with the toolchain, below
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
if [ ! -s "$work/display" ]; then
    echo "volley: Xvfb did not start" >&2
    exit 1
fi
# Every Wine program's, and the window's tests' (which never use a desktop's display).
export DISPLAY=":$(cat "$work/display")" VOLLEY_WINE_DISPLAY=":$(cat "$work/display")"
evilwm -fn fixed </dev/null >/dev/null 2>&1 &  # "fixed": a font every X server has
wm_pid=$!

# Wine's folder is made once, before any test starts a program in it (tests that made it at once
# would race), and while the libraries and programs build: it mostly waits.
if [ ! -f "$WINEPREFIX/system.reg" ] && command -v wineboot >/dev/null; then
    (wineboot -i >/dev/null 2>&1; wineserver -w) &
    boot_pid=$!
fi
# How long each step took, for the log of CI.
step=$started laps=
lap() {
    local now
    now=$(date +%s.%N)
    laps+=$(printf '%s %.0f s, ' "$1" "$(echo "$now - $step" | bc)")
    step=$now
}
bash scripts/windows-deps.sh "$build"
lap "toolchain and libraries"
# Ninja builds it a quarter faster than make; a folder that make's build made stays make's.
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
quietly "configuring $build/ (the windows preset)" \
    cmake --preset windows "${generator[@]}" -DVOLLEY_LINUX_SIM="$linux_sim"
build_quietly --preset windows -j"$jobs"
quietly "making the zip" cmake --build --preset windows --target package
lap "build and zip"
if [ -n "$boot_pid" ]; then
    wait "$boot_pid"
    boot_pid=
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Wine was installed by the libraries' step.
    quietly "making Wine's folder" sh -c 'wineboot -i && wineserver -w'
fi
lap "Wine's folder (beyond the build)"
# Twice as many as cores: Wine's programs mostly wait (scripts/test.sh says why).
ctest --preset windows -j"$((2 * $(nproc)))"
lap tests
echo "volley: ${laps%, }" >&2
printf 'volley: the Windows pass took %.0f s\n' "$(echo "$(date +%s.%N) - $started" | bc)" >&2
