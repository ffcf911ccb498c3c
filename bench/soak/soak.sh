#!/usr/bin/env bash
# The long soak: the real game headless for 100 million rally frames and 100,000 points in one run,
# every frame checked; prints the counts, resident memory at start and end, stack depth, wall time.
# Usage: bench/soak/soak.sh [FRAMES [POINTS [SEED]]]   (BUILD_DIR: the build to use or make)
set -eu

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
frames=${1:-100000000}
points=${2:-100000}
seed=${3:-1}
build=${BUILD_DIR:-$root/build-soak}

if [ ! -f "$build/CMakeCache.txt" ]; then
    source "$root/scripts/deps.sh"
    ensure_packages cmake g++ libpng-dev libgtest-dev || exit 2
    gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DVOLLEY_SDL=OFF \
        -DVOLLEY_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target volley-soak >/dev/null
soak=$(find "$build" -type f -name volley-soak -perm -u+x | head -n 1)

echo "volley soak: $frames rally frames and $points points at least, seed $seed"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
"$soak" --frames "$frames" --points "$points" --seed "$seed" --stack-kib 128
