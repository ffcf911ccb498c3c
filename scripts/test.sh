#!/usr/bin/env bash
# Builds everything and runs every test: once as shipped, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${build_packages[@]}" "${test_packages[@]}"
# The browser tests drive Chromium from Node; a Node from elsewhere serves as well as Debian's.
command -v npm >/dev/null 2>&1 || ensure_packages nodejs npm

jobs=$(nproc)
# The options are forced: a folder configured by play.sh has the tests switched off.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLLEY_TESTS=ON -DVOLLEY_BENCH=ON -DVOLLEY_SDL=ON
cmake --build build -j"$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j"$jobs" --repeat until-pass:3

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVOLLEY_SANITIZE=ON -DVOLLEY_TESTS=ON -DVOLLEY_BENCH=OFF -DVOLLEY_SDL=ON
cmake --build build-asan -j"$jobs"
# SDL's D-Bus connection is never freed by SDL itself; nothing of ours is suppressed.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
    ctest --test-dir build-asan --no-tests=error --output-on-failure -j"$jobs" --repeat until-pass:3 -LE 'fuzz|web'

# clang-tidy and cppcheck over the project's code: no warnings.
bash scripts/lint.sh

# The fuzzers, for a bounded time each, under the sanitizers (clang and its fuzzer runtime).
bash fuzz/run.sh 20

# In CI (as root on a throw-away machine): the Debian package installed for real and started.
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    bash tests/package/install_test.sh build
fi
