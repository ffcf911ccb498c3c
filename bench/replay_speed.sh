#!/usr/bin/env bash
# What replays cost: volley-sim over 600,000 rally frames (ten minutes of play) from key bytes,
# the same while recording, and from the replay it recorded; and the replay's size.
# Usage: bench/replay_speed.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
sim="$build/src/frontends/sim/volley-sim"
[ -x "$sim" ] || { echo "replay_speed: $sim not built (cmake --build $build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A level first serve that nobody misses, and every 100th frame a key that a rally ignores, so
# that the replay holds 6,000 keys and as many runs between them.
python3 - "$work/keys" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b" " + (b"." * 99 + b"x") * 6000)
PY
best_of_5() {
    local best= t start end
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        start=$(date +%s.%N)
        taskset -c 2 "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
keys_s=$(best_of_5 "$sim" --time 10:00:00.00 --keys "$work/keys" --quiet)
record_s=$(best_of_5 "$sim" --time 10:00:00.00 --keys "$work/keys" --record "$work/game.vrp" --quiet)
replay_s=$(best_of_5 "$sim" --replay "$work/game.vrp" --quiet)
frames=$("$sim" --replay "$work/game.vrp" | sed -n 's/^volley-sim: \([0-9]*\) rally frames.*/\1/p')
printf 'volley-sim, %s rally frames (best of 10): keys %.4f s, keys while recording %.4f s, replay %.4f s\n' \
    "$frames" "$keys_s" "$record_s" "$replay_s"
printf 'replay of %s key reads: %s bytes\n' "$(stat -c %s "$work/keys")" "$(stat -c %s "$work/game.vrp")"
