#!/usr/bin/env bash
# Instructions a rally frame takes, counted by callgrind: the bare loop, the game's frame and the
# frame as it was before the game's routines could wait, so that the figure holds on a busy machine.
# Usage: bench/count_frame_instructions.sh [BUILD_DIR]   (default: build-release, as bench/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
bench="$build/bench/frame_bench"
[ -x "$bench" ] || { echo "count_frame_instructions: $bench not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "count_frame_instructions: valgrind is missing" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Two runs that differ only in their number of frames: the difference is frames alone, without
# the start of the program, the game's way to its rally or the benchmark library's own work.
few=100000
many=300000
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$bench" --frames="$2" \
        --benchmark_filter="^$1/" >/dev/null 2>"$out/log"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log"
}
per_frame() {
    local a b
    a=$(instructions "$1" "$few")
    b=$(instructions "$1" "$many")
    echo "scale=1; ($b - $a) / ($many - $few)" | bc -l
}

bare=$(per_frame bare_frame_loop)
game=$(per_frame rally_frame_of_the_game)
before=$(per_frame rally_frame_before_the_coroutines)
printf '%-36s %8s %8s\n' "" "instr" "÷ bare"
for row in "bare_frame_loop $bare" "rally_frame_before_the_coroutines $before" \
    "rally_frame_of_the_game $game"; do
    set -- $row
    printf '%-36s %8s %8s\n' "$1" "$2" "$(echo "scale=2; $2 / $bare" | bc -l)"
done
