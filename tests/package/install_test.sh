#!/usr/bin/env bash
# CI's check of the Debian package installed for real (as root, with apt-get): it builds the .deb
# from BUILD_DIR, installs it, starts volley-sim --help and volley under Xvfb; installs the library's
# and the Python module's packages and uses them; removes them all.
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
# The library and the module, as a program and an agent find them once installed.
libs=("$work"/libvolley1_*.deb "$work"/libvolley-dev_*.deb)
python_deb=$(ls "$work"/python3-volley_*.deb 2>/dev/null || true)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${libs[@]}" $python_deb >/dev/null
cat >"$work/prog.c" <<'EOF_C'
#include <volley/volley.h>
int main(void) {
    volley_game* g;
    if (volley_new("10:00:00.00", &g) != VOLLEY_OK) return 1;
    volley_step_result r;
    int ok = volley_step(g, (const unsigned char*)" ", 1, &r) == VOLLEY_OK && r.phase == VOLLEY_PHASE_RALLY;
    volley_free(g);
    return ok ? 0 : 1;
}
EOF_C
# shellcheck disable=SC2046
cc -o "$work/prog" "$work/prog.c" $(pkg-config --cflags --libs volley)
"$work/prog"
if [ -n "$python_deb" ]; then
    (cd "$work" && /usr/bin/python3 -c 'import volley; g = volley.Game(time="10:00:00.00"); assert g.step(b" ").phase == "rally"')
fi
packages=(volley libvolley1 libvolley-dev)
[ -n "$python_deb" ] && packages+=(python3-volley)
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${packages[@]}" >/dev/null
echo "install_test: $(cd "$work" && echo *.deb) installed, used and removed"
