#!/bin/sh
# The CPU of two or more built page folders (each as build/web holds it) in the same rally, in
# turn, so that a change is judged against the page before it on a busy machine:
#   bench/web/compare.sh [--rounds N] [--seconds S] [--threads] BUNDLE-DIR BUNDLE-DIR...
# Prints each folder's median over its runs, and with --threads where the time goes, by process
# and thread.
set -eu

usage() {
    echo "usage: bench/web/compare.sh [--rounds N] [--seconds S] [--threads] BUNDLE-DIR BUNDLE-DIR..." >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=4
seconds=8
threads=""
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) [ $# -ge 2 ] || usage; rounds=$2; shift 2 ;;
        --seconds) [ $# -ge 2 ] || usage; seconds=$2; shift 2 ;;
        --threads) threads=1; shift ;;
        --*) usage ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || usage
case "$rounds$seconds" in *[!0-9]*) usage ;; esac
[ "$rounds" -ge 1 ] && [ "$seconds" -ge 1 ] || usage

. "$here/bundle.sh"
need_tools compare.sh chromium node npm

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

need_driver
serve "$served" "$served/.server.log"

urls=""
for n in $names; do urls="$urls http://127.0.0.1:$port/$n/"; done
i=0
for dir in "$@"; do
    i=$((i + 1))
    echo "$(printf "\\$(printf '%03o' $((64 + i)))"): $dir" >&2
done
VOLLEY_URLS="$urls" VOLLEY_ROUNDS="$rounds" VOLLEY_SECONDS="$seconds" VOLLEY_DETAIL="$threads" \
    CHROMIUM=$(command -v chromium) node "$here/compare.mjs"
