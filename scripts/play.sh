#!/usr/bin/env bash
# Builds Volley and starts it in a window. Installs the Debian packages it needs when missing.
# Arguments are passed on to the game. One line a step; the steps' output goes to build/play.log.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
volley_log=$PWD/build/play.log
: >"$volley_log"
. scripts/deps.sh
ensure_packages "${build_packages[@]}"
quietly "configuring the build in build/" \
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLLEY_TESTS=OFF -DVOLLEY_BENCH=OFF
build_quietly build -j"$(nproc)" --target volley volley-sim
echo "volley: starting build/src/frontends/sdl/volley" >&2
exec build/src/frontends/sdl/volley "$@"
