#!/usr/bin/env bash
# Wall time of volley-sim playing 600,000 rally frames (ten minutes of play) with the trace off.
# Usage: bench/sim_speed.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
sim="$build/src/frontends/sim/volley-sim"
[ -x "$sim" ] || { echo "sim_speed: $sim not built (cmake --build $build)" >&2; exit 1; }
keys=$(mktemp)
trap 'rm -f "$keys"' EXIT
# A level first serve that nobody misses: one rally of 600,000 frames, then the input ends.
{ printf ' '; head -c 600000 /dev/zero | tr '\0' '.'; } > "$keys"
best=
for run in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$sim" --time 10:00:00.00 --keys "$keys" --quiet
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done
frames=$("$sim" --time 10:00:00.00 --keys "$keys" | sed -n 's/^volley-sim: \([0-9]*\) rally frames.*/\1/p')
printf 'volley-sim: %s rally frames in %.4f s of wall time (best of 5)\n' "$frames" "$best"
