#!/bin/sh
# Builds the browser bundle, serves it on 127.0.0.1 and prints the page's cold and offline start
# times (bench/web/offline.mjs).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$root/build-web-bench-offline}

. "$here/bundle.sh"
need_tools offline.sh em++ chromium node npm
build_bundle "$work"
need_driver
serve "$work/build/web" "$work/server.log"

VOLLEY_URL="http://127.0.0.1:$port/" CHROMIUM=$(command -v chromium) \
    node "$here/offline.mjs"
