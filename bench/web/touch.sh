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

for tool in em++ chromium node npm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "touch.sh: $tool is not installed" >&2; exit 1; }
done
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)

fresh() {
    [ ! -f "$1/CMakeCache.txt" ] || grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$1/CMakeCache.txt" ||
        echo --fresh
}
mkdir -p "$work"
(cd "$root" && cmake --preset web -B "$work/build" $(fresh "$work/build")) >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" >&2
(cd "$root/tests/web" && [ -f node_modules/playwright-core/package.json ] ||
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2)

log="$work/server.log"
"$python" -u -m http.server 0 --bind 127.0.0.1 --directory "$work/build/web" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on [^ ]* port \([0-9][0-9]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "touch.sh: the server did not start" >&2; cat "$log" >&2; exit 1; }

VOLLEY_URL="http://127.0.0.1:$port/" CHROMIUM=$(command -v chromium) VOLLEY_TOUCH_SHOT="$shot" \
    node "$here/touch.mjs"
