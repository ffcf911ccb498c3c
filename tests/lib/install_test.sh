#!/usr/bin/env bash
# The installed library as a program outside the tree builds against it: `cmake --install` of the
# library's components into a scratch prefix, then a C program built with pkg-config, linked
# with the shared library and again with the static one, steps a game.
# Usage: install_test.sh BUILD_DIR CC
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR CC}
cc=${2:?usage: install_test.sh BUILD_DIR CC}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for component in runtime development; do
    cmake --install "$build" --prefix "$work/prefix" --component "$component" >/dev/null
done
pc=$(find "$work/prefix" -name volley.pc)
[ -n "$pc" ] || { echo "install_test: no volley.pc installed" >&2; exit 1; }
[ -f "$work/prefix/include/volley/volley.h" ] || { echo "install_test: no header" >&2; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
cat >"$work/serve.c" <<'C'
#include <stdio.h>
#include <volley/volley.h>
int main(void) {
    volley_game* g;
    volley_step_result r;
    if (volley_new("10:00:00.00", &g) != VOLLEY_OK) return 1;
    volley_step(g, (const uint8_t*)" ", 1, &r);
    volley_step(g, NULL, 0, &r);
    printf("%d %u\n", (int)r.phase, r.frames);
    volley_free(g);
    return 0;
}
C
# shellcheck disable=SC2046
"$cc" -std=c11 -o "$work/shared" "$work/serve.c" $(pkg-config --cflags --libs volley)
# The static library alone, named as a file: nothing of the shared one can stand in for it.
libdir=$(pkg-config --variable=libdir volley)
# shellcheck disable=SC2046
"$cc" -std=c11 -o "$work/static" "$work/serve.c" $(pkg-config --cflags volley) "$libdir/libvolley.a" \
    $(pkg-config --libs-only-l --static volley | sed 's/-lvolley//')
shared_out=$(LD_LIBRARY_PATH="$libdir" "$work/shared")
static_out=$("$work/static")
[ "$shared_out" = "3 1" ] || { echo "install_test: shared gives '$shared_out'" >&2; exit 1; }
[ "$static_out" = "3 1" ] || { echo "install_test: static gives '$static_out'" >&2; exit 1; }
if ldd "$work/static" | grep -q libvolley; then
    echo "install_test: the static build still needs the shared library" >&2
    exit 1
fi
echo "install_test: built with pkg-config, shared and static"
