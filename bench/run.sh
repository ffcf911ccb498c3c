#!/usr/bin/env bash
# Builds an optimised tree and measures the headless figures: rally frames a second of the game
# on one core, its time and its instructions against the bare loop's and the frame of before the
# coroutines, bare and through libvolley's volley_step, a snapshot's save and restore, the replay
# player's seeks in a ten-minute game and its keyframes' memory, the wall
# time of volley-sim over a ten-minute game, and the replay reader at its extremes; and the
# Python module's environments beside the frame figure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages cmake g++ make libpng-dev libbenchmark-dev bc time python3 python3-dev pybind11-dev python3-numpy valgrind
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVOLLEY_TESTS=OFF -DVOLLEY_SDL=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target frame_bench lib_bench player_bench volley-sim _volley >/dev/null
taskset -c 1 build-release/bench/frame_bench --benchmark_min_time=2 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
bench/frame_ratio.sh build-release 5 1
bench/count_frame_instructions.sh build-release
taskset -c 1 build-release/bench/lib_bench --benchmark_min_time=2 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
taskset -c 1 build-release/bench/player_bench
bench/sim_speed.sh build-release
bench/replay_speed.sh build-release
/usr/bin/python3 bench/replay/limits.py build-release
/usr/bin/python3 bench/python/env_bench.py build-release
/usr/bin/python3 bench/python/env_memory.py build-release
