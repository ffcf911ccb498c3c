#!/usr/bin/env bash
# CI's check of the Debian package installed for real (as root, with apt-get): it builds the .deb
# from BUILD_DIR, installs it, starts volley-sim --help and volley under Xvfb, removes it.
# Usage: tests/package/install_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
[ "$(id -u)" -eq 0 ] || { echo "install_test: run as root (it installs the package)" >&2; exit 1; }
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb"; rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/volley_*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
/usr/games/volley-sim --help | grep -q '^Usage: volley-sim'
/usr/games/volley --version | grep -q '^volley '
[ -f /usr/share/applications/volley.desktop ]
# A private X display (xvfb-run needs xauth, which is only recommended).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "install_test: Xvfb did not start" >&2; exit 1; }
# A serve from a pipe, then the end of input: the window opens, the game ends with status 0.
printf ' ' | DISPLAY=":$(cat "$work/display")" SDL_AUDIODRIVER=dummy /usr/games/volley
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq volley >/dev/null
echo "install_test: $(basename "$deb") installed, started and removed"
