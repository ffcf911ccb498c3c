#!/bin/sh
# Builds the browser bundle, serves it on 127.0.0.1 and prints the README's figures for it:
# frames a second, CPU use, key latency, wait lateness, the sweep's length and the wasm's size
# (VOLLEY_FIGURES=gamepad: the gamepad's figure, bench/web/gamepad.mjs, instead).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$root/build-web-bench}

. "$here/bundle.sh"
need_tools measure.sh em++ chromium node npm
build_bundle "$work"
need_driver
serve "$work/build/web" "$work/server.log"

VOLLEY_URL="http://127.0.0.1:$port/" VOLLEY_BUNDLE="$work/build/web" CHROMIUM=$(command -v chromium) \
    node "$here/${VOLLEY_FIGURES:-measure}.mjs"
