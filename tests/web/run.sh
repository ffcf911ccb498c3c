#!/bin/sh
# Builds the browser bundle, installs the locked test dependency, serves the bundle on 127.0.0.1
# and runs the browser tests in headless Chromium; exits 77 (skipped) when a tool is missing.
set -eu

usage() {
    echo "usage: tests/web/run.sh [--sim PATH-TO-volley-sim] [--work DIR] [--only TEST-NAME-PATTERN]" >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim=""
work="$root/build-web-test"
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --sim) [ $# -ge 2 ] || usage; sim=$2; shift 2 ;;
        --work) [ $# -ge 2 ] || usage; work=$2; shift 2 ;;
        --only) [ $# -ge 2 ] || usage; only=$2; shift 2 ;;
        *) usage ;;
    esac
done

skip() {
    echo "web tests skipped: $1" >&2
    exit 77
}
command -v em++ >/dev/null 2>&1 || skip "emscripten is not installed (apt-get install emscripten)"
chromium=$(command -v chromium || true)
[ -n "$chromium" ] || skip "chromium is not installed (apt-get install chromium)"
command -v node >/dev/null 2>&1 || skip "node is not installed"
command -v npm >/dev/null 2>&1 || skip "npm is not installed"
# Debian's python first: the one first on PATH may be another.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
[ -n "$python" ] || skip "python3 is not installed"

if [ -z "$sim" ] && [ -x "$root/build/src/frontends/sim/volley-sim" ]; then
    sim="$root/build/src/frontends/sim/volley-sim"
fi
# The tests run from this folder: a path given relative to the caller's is made absolute.
case "$sim" in
    "" | /*) ;;
    *) [ -e "$sim" ] || { echo "run.sh: no volley-sim at $sim" >&2; exit 2; }
       sim="$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")" ;;
esac
[ -n "$sim" ] || echo "run.sh: no volley-sim given (--sim): the comparison with it is skipped" >&2

# A folder configured from another source folder (the page's own project, before) is
# configured afresh rather than refused.
fresh() {
    [ ! -f "$1/CMakeCache.txt" ] || grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$1/CMakeCache.txt" ||
        echo --fresh
}
mkdir -p "$work"
work=$(cd "$work" && pwd)

echo "== building the bundle in $work/build" >&2
# The web preset, into a folder of this run's own.
(cd "$root" && cmake --preset web -B "$work/build" $(fresh "$work/build")) >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
# On every core: ctest gives the test as many (PROCESSORS), and the bundle is most of its time on
# a small machine.
cmake --build "$work/build" -j"${VOLLEY_WEB_JOBS:-$(nproc)}" >&2

echo "== installing playwright-core as locked" >&2
cd "$here"
locked=$(node -e "console.log(require('./package-lock.json').packages['node_modules/playwright-core'].version)")
installed=$(node -e "try { console.log(require('./node_modules/playwright-core/package.json').version) } catch { console.log('') }")
if [ "$installed" != "$locked" ]; then
    # playwright-core never downloads a browser; the test uses the system's chromium.
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2
fi

echo "== serving $work/build/web on 127.0.0.1" >&2
log="$work/server.log"
"$python" -u -m http.server 0 --bind 127.0.0.1 --directory "$work/build/web" >"$log" 2>&1 &
server=$!
stop_server() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT TERM
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on [^ ]* port \([0-9][0-9]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { echo "run.sh: the server did not start:" >&2; cat "$log" >&2; exit 1; }

echo "== browser tests against http://127.0.0.1:$port/" >&2
# Every browser test file: browser.test.mjs and browser-*.test.mjs.
set -- --test browser*.test.mjs
[ -z "$only" ] || set -- --test-name-pattern="$only" "$@"
VOLLEY_URL="http://127.0.0.1:$port/" VOLLEY_SIM="$sim" CHROMIUM="$chromium" VOLLEY_OUT="$work/out" \
    node "$@"
