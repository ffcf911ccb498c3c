# What the page's figure scripts share, sourced by them (POSIX sh): the tools they need, the
# bundle built from this tree, the test folder's browser driver, and a static server on
# 127.0.0.1. Each function ends the script with one line naming the problem when it cannot go on.
#   need_tools NAME TOOL...     every TOOL on PATH
#   build_bundle WORK           the web preset built into WORK/build (the bundle in WORK/build/web)
#   need_driver                 tests/web's node modules (playwright-core)
#   serve FOLDER LOG            serves FOLDER; sets $port, and stops the server when the script ends
#                               (and then runs bench_web_cleanup, when the script defines one)
#   start_xvfb LOG              an X server of the script's own, 1920 x 1080 at 24 bits, on
#                               $DISPLAY; stopped when the script ends (after serve)
bench_web_root=$(cd "$(dirname "$0")/../.." && pwd)
bench_web_python=/usr/bin/python3
[ -x "$bench_web_python" ] || bench_web_python=$(command -v python3)

need_tools() {
    name=$1
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "$name: $tool is not installed" >&2; exit 1; }
    done
}

# A folder configured from another source folder (the page's own project, before) is
# configured afresh rather than refused.
build_bundle() {
    mkdir -p "$1"
    fresh=""
    [ ! -f "$1/build/CMakeCache.txt" ] ||
        grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$bench_web_root" "$1/build/CMakeCache.txt" || fresh=--fresh
    (cd "$bench_web_root" && cmake --preset web -B "$1/build" $fresh) >"$1/configure.log" 2>&1 ||
        { cat "$1/configure.log" >&2; exit 1; }
    cmake --build "$1/build" >&2
}

need_driver() {
    (cd "$bench_web_root/tests/web" && [ -f node_modules/playwright-core/package.json ] ||
        PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2)
}

serve() {
    "$bench_web_python" -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >"$2" 2>&1 &
    bench_web_server=$!
    trap 'kill "$bench_web_server" 2>/dev/null || true; wait "$bench_web_server" 2>/dev/null || true
          [ -z "${bench_web_xvfb:-}" ] || { kill "$bench_web_xvfb" 2>/dev/null || true; wait "$bench_web_xvfb" 2>/dev/null || true; }
          ! command -v bench_web_cleanup >/dev/null || bench_web_cleanup' EXIT
    trap 'exit 130' INT TERM
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^Serving HTTP on [^ ]* port \([0-9][0-9]*\).*/\1/p' "$2" | head -n 1)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "the page's server did not start:" >&2; cat "$2" >&2; exit 1; }
}

start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$1.display" >"$1" 2>&1 &
    bench_web_xvfb=$!
    display=""
    for _ in $(seq 100); do
        display=$(head -n 1 "$1.display" 2>/dev/null || true)
        [ -n "$display" ] && break
        sleep 0.1
    done
    [ -n "$display" ] || { echo "the X server did not start:" >&2; cat "$1" >&2; exit 1; }
    DISPLAY=:$display
    export DISPLAY
}
