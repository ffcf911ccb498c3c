#!/usr/bin/env bash
# A rally frame's time against the bare loop's, and the frame of before the coroutines against it,
# on one core. A shared machine slows single runs by up to three times, so each round runs the
# three benchmarks in a shuffled order, 25 short times each, and takes each one's fastest; the median
# of the rounds' ratios is the figure.
# Usage: bench/frame_ratio.sh [BUILD_DIR] [ROUNDS] [CORE]   (default: build-release 5 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rounds=${2:-5}
core=${3:-3}
bench="$build/bench/frame_bench"
[ -x "$bench" ] || { echo "frame_ratio: $bench not built" >&2; exit 1; }

ratios=$(mktemp)
trap 'rm -f "$ratios"' EXIT
printf '%-6s %10s %10s %10s %8s %8s\n' round "bare ns" "game ns" "before ns" "game÷" "before÷"
for round in $(seq "$rounds"); do
    # Each benchmark's fastest repetition: name and nanoseconds a frame.
    fastest=$(taskset -c "$core" "$bench" --benchmark_min_time=0.02 --benchmark_repetitions=25 \
        --benchmark_enable_random_interleaving=true --benchmark_format=csv \
        --benchmark_filter='^(bare_frame_loop|rally_frame_of_the_game|rally_frame_before_the_coroutines)$' \
        2>/dev/null | awk -F, '$1 ~ /^"(bare_frame_loop|rally_frame_[a-z_]*)"$/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
            gsub(/"/, "", $1); if (!($1 in best) || $3 < best[$1]) best[$1] = $3 }
            END { for (n in best) print n, best[n] }')
    bare=$(awk '$1 == "bare_frame_loop" { print $2 }' <<<"$fastest")
    game=$(awk '$1 == "rally_frame_of_the_game" { print $2 }' <<<"$fastest")
    before=$(awk '$1 == "rally_frame_before_the_coroutines" { print $2 }' <<<"$fastest")
    r_game=$(echo "scale=3; $game / $bare" | bc -l)
    r_before=$(echo "scale=3; $before / $bare" | bc -l)
    echo "$r_game $r_before" >>"$ratios"
    printf '%-6s %10.2f %10.2f %10.2f %8.2f %8.2f\n' "$round" "$bare" "$game" "$before" \
        "$r_game" "$r_before"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -n | sed -n '1p;$p' | paste -sd-; }
echo "rally frame ÷ bare loop: median $(cut -d' ' -f1 "$ratios" | median)" \
    "($(cut -d' ' -f1 "$ratios" | range)) over $rounds rounds on core $core"
echo "frame before the coroutines ÷ bare loop: median $(cut -d' ' -f2 "$ratios" | median)" \
    "($(cut -d' ' -f2 "$ratios" | range))"
