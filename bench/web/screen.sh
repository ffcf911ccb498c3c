#!/bin/sh
# Key to picture on the X screen for the page: builds the bundle (or takes a built page folder),
# starts an X server of its own with a visible Chromium window on it, and presses q and a in a
# rally through XTest, reading the screen back until the paddle has moved (screen_watch.cpp).
#   bench/web/screen.sh [--presses N] [--query '&more=1'] [BUNDLE-DIR]
# Exits 1 when the 95th percentile is over one refresh + 2 ms.
set -eu

usage() {
    echo "usage: bench/web/screen.sh [--presses N] [--query QUERY] [BUNDLE-DIR]" >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
presses=120
query=""
while [ $# -gt 0 ]; do
    case "$1" in
        --presses) [ $# -ge 2 ] || usage; presses=$2; shift 2 ;;
        --query) [ $# -ge 2 ] || usage; query=$2; shift 2 ;;
        --*) usage ;;
        *) break ;;
    esac
done
[ $# -le 1 ] || usage
case "$presses" in "" | *[!0-9]*) usage ;; esac

. "$here/bundle.sh"
need_tools screen.sh chromium node npm Xvfb g++
work=$(mktemp -d)
bench_web_cleanup() { rm -rf "$work"; }
if [ $# -eq 1 ]; then
    bundle=$1
    [ -f "$bundle/index.html" ] && [ -f "$bundle/volley.wasm" ] ||
        { echo "screen.sh: $bundle is not a built page folder (no index.html and volley.wasm)" >&2; exit 2; }
else
    build_bundle "$root/build-web-bench"
    bundle="$root/build-web-bench/build/web"
fi
g++ -O2 -Wall -Wextra -o "$work/screen_watch" "$here/screen_watch.cpp" -lX11 -ldl ||
    { echo "screen.sh: screen_watch did not build (libx11-dev is needed)" >&2; exit 1; }
need_driver
serve "$bundle" "$work/server.log"
start_xvfb "$work/xvfb.log"
VOLLEY_URL="http://127.0.0.1:$port/" VOLLEY_WATCH="$work/screen_watch" VOLLEY_PRESSES="$presses" \
    VOLLEY_QUERY="$query" CHROMIUM=$(command -v chromium) node "$here/screen.mjs"
