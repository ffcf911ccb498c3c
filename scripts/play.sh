#!/usr/bin/env bash
# Builds Volley and starts it in a window. Installs the Debian packages it needs when missing.
# Arguments are passed on to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${build_packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLLEY_TESTS=OFF -DVOLLEY_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target volley volley-sim >/dev/null
exec build/src/frontends/sdl/volley "$@"
