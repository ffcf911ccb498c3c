#!/bin/sh
# Builds the browser bundle, serves it on 127.0.0.1 and prints the replay player's figures in the
# page: random seeks in a 10-minute replay that volley-sim records from a key script, the first
# pass through it, the keyframes' memory, and the CPU while paused.
# Usage: bench/web/seek.sh [--sim PATH-TO-volley-sim] [WORK-DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim="$root/build/src/frontends/sim/volley-sim"
if [ "${1:-}" = "--sim" ]; then
    [ $# -ge 2 ] || { echo "usage: bench/web/seek.sh [--sim PATH-TO-volley-sim] [WORK-DIR]" >&2; exit 2; }
    sim=$2
    shift 2
fi
work=${1:-$root/build-web-bench}
[ -x "$sim" ] || { echo "seek.sh: no volley-sim at $sim (build it, or give --sim)" >&2; exit 2; }

. "$here/bundle.sh"
need_tools seek.sh em++ chromium node npm
build_bundle "$work"
need_driver
serve "$work/build/web" "$work/server.log"

VOLLEY_URL="http://127.0.0.1:$port/" VOLLEY_SIM="$sim" VOLLEY_WORK="$work" CHROMIUM=$(command -v chromium) \
    node "$here/seek.mjs"
