#!/bin/sh
# Builds the browser bundle, serves it on 127.0.0.1 and prints the page's cold and offline start
# times (bench/web/offline.mjs).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$root/build-web-bench-offline}

for tool in em++ chromium node npm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "offline.sh: $tool is not installed" >&2; exit 1; }
done
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)

# A folder configured from another source folder (the page's own project, before) is
# configured afresh rather than refused.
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
[ -n "$port" ] || { echo "offline.sh: the server did not start" >&2; cat "$log" >&2; exit 1; }

VOLLEY_URL="http://127.0.0.1:$port/" CHROMIUM=$(command -v chromium) \
    node "$here/offline.mjs"
