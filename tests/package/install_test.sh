#!/usr/bin/env bash
# CI's check of the Debian package installed for real (as root, with apt-get): it builds the .deb
# from BUILD_DIR, installs it, starts volley-sim --help and volley under Xvfb, removes it.
# Usage: tests/package/install_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
[ "$(id -u)" -eq 0 ] || { echo "install_test: run as root (it installs the package)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/volley_*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
/usr/games/volley-sim --help | grep -q '^Usage: volley-sim'
/usr/games/volley --version | grep -q '^volley '
[ -f /usr/share/applications/volley.desktop ]
# A serve from a pipe, then the end of input: the window opens, the game ends with status 0.
printf ' ' | SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x1024x24' /usr/games/volley
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq volley >/dev/null
echo "install_test: $(basename "$deb") installed, started and removed"
