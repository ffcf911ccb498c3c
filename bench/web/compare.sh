#!/bin/sh
# The CPU of built page folders (each as build/web holds it) and of the bare page beside this
# script (bench/web/bare: a canvas alone), each in turn in the same state, so that the page is
# judged against what a browser spends on a canvas anyway, and a change against the page before
# it, on a busy machine:
#   bench/web/compare.sh [--rounds N] [--seconds S] [--scenes rally,serve,background] [--threads]
#                        [--window] BUNDLE-DIR...
# The scenes: a rally, the serve's wait, and a rally sent to the background by another tab. Prints
# each folder's median over its runs against the bare page's and the goal, and with --threads
# where the time goes, by process and thread; exits 1 when a folder misses a goal. --window runs
# the browser in a window on an X display of its own (Xvfb) instead of headless.
set -eu

usage() {
    echo "usage: bench/web/compare.sh [--rounds N] [--seconds S] [--scenes rally,serve,background] [--threads] [--window] BUNDLE-DIR..." >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=4
seconds=8
threads=""
scenes=rally,serve,background
window=""
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) [ $# -ge 2 ] || usage; rounds=$2; shift 2 ;;
        --seconds) [ $# -ge 2 ] || usage; seconds=$2; shift 2 ;;
        --scenes) [ $# -ge 2 ] || usage; scenes=$2; shift 2 ;;
        --threads) threads=1; shift ;;
        --window) window=1; shift ;;
        --*) usage ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || usage
case "$rounds$seconds" in *[!0-9]*) usage ;; esac
[ "$rounds" -ge 1 ] && [ "$seconds" -ge 1 ] || usage

. "$here/bundle.sh"
need_tools compare.sh chromium node npm
[ -z "$window" ] || need_tools compare.sh Xvfb

# One folder served, each bundle in it under its own letter.
served=$(mktemp -d)
bench_web_cleanup() { rm -rf "$served"; }
trap bench_web_cleanup EXIT
trap 'exit 130' INT TERM
names=""
i=0
for dir in "$@"; do
    [ -f "$dir/index.html" ] && [ -f "$dir/volley.wasm" ] ||
        { echo "compare.sh: $dir is not a built page folder (no index.html and volley.wasm)" >&2; exit 2; }
    i=$((i + 1))
    ln -s "$(cd "$dir" && pwd)" "$served/$i"
    names="$names $i"
done
ln -s "$here/bare" "$served/bare"
names="$names bare"

need_driver
serve "$served" "$served/.server.log"

urls=""
for n in $names; do urls="$urls http://127.0.0.1:$port/$n/"; done
i=0
for dir in "$@"; do
    i=$((i + 1))
    echo "$(printf "\\$(printf '%03o' $((64 + i)))"): $dir" >&2
done
echo "bare: $here/bare" >&2
[ -z "$window" ] || start_xvfb "$served/.xvfb.log"
VOLLEY_URLS="$urls" VOLLEY_ROUNDS="$rounds" VOLLEY_SECONDS="$seconds" VOLLEY_SCENES="$scenes" \
    VOLLEY_DETAIL="$threads" VOLLEY_WINDOW="$window" CHROMIUM=$(command -v chromium) node "$here/compare.mjs"
