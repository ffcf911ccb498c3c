#!/usr/bin/env bash
# What a video costs: volley-sim --replay --video over two minutes of play, a rally all along
# (the picture changes at every refresh), in seconds of encoding per minute of play: the wall
# time (x264 takes every core) and the processor time of every thread.
# Usage: bench/video/encode_speed.sh [BUILD_DIR] [RUNS]   (default: build, 3)
set -euo pipefail
build=${1:-build}
runs=${2:-3}
sim="$build/src/frontends/sim/volley-sim"
[ -x "$sim" ] || { echo "encode_speed: $sim not built (cmake --build $build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A level first serve that nobody misses: 120,000 rally frames, two minutes of play.
python3 -c 'import sys; sys.stdout.buffer.write(b" " + b"." * 119999)' >"$work/keys"
"$sim" --time 10:00:00.00 --keys "$work/keys" --record "$work/game.vrp" --quiet
play_s=$("$sim" --replay "$work/game.vrp" | sed -n 's/.* \([0-9.]*\) s of play.*/\1/p')
best_wall= best_cpu=
for _ in $(seq "$runs"); do
    # %e wall, %U + %S the processor time of all threads
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$sim" --replay "$work/game.vrp" \
        --video "$work/game.mp4" --quiet
    read -r wall user sys <"$work/time"
    cpu=$(echo "$user + $sys" | bc -l)
    if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc -l)" = 1 ]; then
        best_wall=$wall best_cpu=$cpu
    fi
done
per_min() { echo "$1 * 60 / $play_s" | bc -l; }
printf 'volley-sim --video, %s s of play (best of %s, %s cores): %.1f s of encoding per minute of play (%.1f s of processor time), %s KiB a minute\n' \
    "$play_s" "$runs" "$(nproc)" "$(per_min "$best_wall")" "$(per_min "$best_cpu")" \
    "$(echo "$(stat -c %s "$work/game.mp4") / 1024 * 60 / $play_s" | bc)"
