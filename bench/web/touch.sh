#!/bin/sh
# Builds the browser bundle, serves it on 127.0.0.1 and prints the touch controls' figures on a
# phone-sized page: touch press to picture and the held control's repeat beat.
# Usage: bench/web/touch.sh [--screenshot FILE.png] [WORK-DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
shot=""
if [ "${1:-}" = "--screenshot" ]; then
    [ $# -ge 2 ] || { echo "usage: bench/web/touch.sh [--screenshot FILE.png] [WORK-DIR]" >&2; exit 2; }
    shot=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    shift 2
fi
work=${1:-$root/build-web-bench}

. "$here/bundle.sh"
need_tools touch.sh em++ chromium node npm
build_bundle "$work"
need_driver
serve "$work/build/web" "$work/server.log"

VOLLEY_URL="http://127.0.0.1:$port/" CHROMIUM=$(command -v chromium) VOLLEY_TOUCH_SHOT="$shot" \
    node "$here/touch.mjs"
